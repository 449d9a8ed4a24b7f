# Answer mode end to end: ANSWERx files and CALLERx logs made by the tests,
# posted by the built program and read back from the base.
velmora_test(velmora_answer_e2e_tests velmora_msgbase
  tests/e2e/answer_mode_test.cc
)
