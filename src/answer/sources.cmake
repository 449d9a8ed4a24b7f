# Answer mode: questionnaire answers and caller logs.
add_library(velmora_answer STATIC
  src/answer/answer_mode.cc
  src/answer/caller_log.cc
)
target_include_directories(velmora_answer PUBLIC src)
target_link_libraries(velmora_answer PUBLIC velmora_compose velmora_msgbase velmora_screen velmora_core velmora_platform)

