# End to end: the built programs run on fixture files the tests make.
# Each topic lists its own test executable in its own file.
velmora_test(velmora_e2e_tests velmora_front
  tests/e2e/smoke_test.cc
)
include(tests/e2e/front.cmake)
include(tests/e2e/screen.cmake)
include(tests/e2e/msgbase.cmake)
include(tests/e2e/text_mode.cmake)
include(tests/e2e/answer.cmake)
include(tests/e2e/modern.cmake)
include(tests/e2e/readme.cmake)
include(tests/reliability/sources.cmake)
include(tests/windows/linux.cmake)
