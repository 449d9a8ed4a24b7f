# The message base end to end: velmora-base on bases the tests make, the
# board's own base, PCBoard 15.x bases with the .IDX, and several writers
# posting to one base at once.
velmora_test(velmora_msgbase_e2e_tests velmora_msgbase
  tests/e2e/msgbase_tool_test.cc
  tests/e2e/msgbase_concurrency_test.cc
  tests/e2e/msgbase_idx_test.cc
  tests/e2e/msgbase_extended_test.cc
)
