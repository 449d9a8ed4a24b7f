# What every layer uses: the exit codes and the one way to end the run, the
# failures the layers give back instead, the run's settings record and its
# notes, and who the program is (its version is the project's, from CMakeLists.txt).
add_library(velmora_core STATIC
  src/core/exit.cc
  src/core/run_notes.cc
  src/core/run_settings.cc
)
target_include_directories(velmora_core PUBLIC src)
target_link_libraries(velmora_core PUBLIC velmora_platform)

if(VELMORA_TESTS)
  velmora_test(velmora_core_tests velmora_core
    src/core/exit_test.cc
    src/core/run_notes_test.cc
  )
endif()
