# The command front end end to end: usage, settings errors, input files and
# conference lookup, run as the built program on fixture files.
velmora_test(velmora_front_e2e_tests velmora_front
  tests/e2e/front_settings_test.cc
  tests/e2e/front_conference_test.cc
  tests/e2e/front_warnings_test.cc
)
