# End to end: the built programs run on fixture files the tests make.
# Each topic lists its own test executable in its own file.
velmora_test(velmora_e2e_tests velmora_front
  tests/e2e/smoke_test.cc
)
include(tests/e2e/front.cmake OPTIONAL)
include(tests/e2e/screen.cmake OPTIONAL)
include(tests/e2e/msgbase.cmake OPTIONAL)
include(tests/e2e/text_mode.cmake OPTIONAL)
include(tests/e2e/answer.cmake OPTIONAL)
include(tests/e2e/modern.cmake OPTIONAL)
include(tests/reliability/sources.cmake OPTIONAL)
include(tests/windows/linux.cmake OPTIONAL)
