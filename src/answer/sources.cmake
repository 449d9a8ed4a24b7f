# Answer mode: questionnaire answers and caller logs.
add_library(velmora_answer STATIC
  src/answer/answer_mode.cc
  src/answer/body_limit.cc
  src/answer/caller_log.cc
  src/answer/header_index.cc
)
target_include_directories(velmora_answer PUBLIC src)
target_link_libraries(velmora_answer PUBLIC velmora_compose velmora_msgbase velmora_screen velmora_core velmora_platform)

if(VELMORA_TESTS)
  velmora_test(velmora_answer_tests velmora_answer
    src/answer/answer_mode_test.cc
    src/answer/body_limit_test.cc
    src/answer/caller_log_test.cc
    src/answer/header_index_test.cc
  )
endif()
