# Shared test helpers: running the built binaries, scratch folders, reading files.
add_library(velmora_testsupport STATIC
  tests/support/run_program.cc
  tests/support/scratch_dir.cc
  tests/support/capture_text.h
  tests/support/conference_tables.h
  tests/support/name_field.h
  tests/support/tmux_pane.h
)
target_include_directories(velmora_testsupport PUBLIC tests/support src)
target_link_libraries(velmora_testsupport PUBLIC GTest::gtest)
target_compile_definitions(velmora_testsupport PUBLIC
  VELMORA_BIN="$<TARGET_FILE:velmora>"
  VELMORA_BASE_BIN="$<TARGET_FILE:velmora-base>"
  VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# velmora_test(NAME LIBRARY SOURCES...): one GoogleTest executable for one subsystem.
# Tests know where the built programs and the source tree are.
function(velmora_test name lib)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${lib} velmora_testsupport GTest::gtest_main GTest::gmock)
  add_dependencies(${name} velmora velmora-base)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
