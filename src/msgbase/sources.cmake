# The PCBoard 14.x message base: formats, number conversion, the writer.
add_library(velmora_msgbase STATIC
  src/msgbase/mbf.cc
  src/msgbase/writer.cc
)
target_include_directories(velmora_msgbase PUBLIC src)
target_link_libraries(velmora_msgbase PUBLIC velmora_screen velmora_core velmora_platform)

if(VELMORA_TESTS)
  velmora_test(velmora_msgbase_tests velmora_msgbase
    src/msgbase/mbf_test.cc
  )
endif()
