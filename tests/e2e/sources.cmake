# End to end: the built programs run on fixture files the tests make.
velmora_test(velmora_e2e_tests velmora_front
  tests/e2e/smoke_test.cc
)
