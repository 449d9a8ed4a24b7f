# The command front end: settings, input files, conference lookup, the run.
add_library(velmora_front STATIC
  src/front/settings.cc
  src/front/usage.cc
  src/front/conference.cc
  src/front/run.cc
  src/front/run_environment.cc
  src/front/run_report.cc
)
target_include_directories(velmora_front PUBLIC src)
target_link_libraries(velmora_front PUBLIC velmora_answer velmora_compose velmora_msgbase velmora_screen velmora_core velmora_platform)

if(VELMORA_TESTS)
  velmora_test(velmora_front_tests velmora_front
    src/front/settings_test.cc
    src/front/conference_test.cc
    src/front/run_environment_test.cc
    src/front/run_report_test.cc
  )
endif()
