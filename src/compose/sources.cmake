# Message composition: the body, line clean-up, taglines, the readers, the driver.
add_library(velmora_compose STATIC
  src/compose/message_text.cc
  src/compose/plain_bytes.cc
  src/compose/line_reader.cc
  src/compose/draft.cc
  src/compose/text_reader.cc
  src/compose/capture_reader.cc
  src/compose/text_mode.cc
)
target_include_directories(velmora_compose PUBLIC src)
target_link_libraries(velmora_compose PUBLIC velmora_msgbase velmora_screen velmora_core velmora_platform)

if(VELMORA_TESTS)
  velmora_test(velmora_compose_tests velmora_compose
    src/compose/message_text_test.cc
    src/compose/plain_bytes_test.cc
    src/compose/line_reader_test.cc
    src/compose/text_reader_test.cc
    src/compose/capture_reader_test.cc
    src/compose/text_mode_test.cc
  )
endif()
