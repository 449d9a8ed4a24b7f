# Text mode end to end: text files and captures posted by the built program,
# the message base read back through the base reader.
velmora_test(velmora_text_mode_e2e_tests velmora_msgbase
  tests/e2e/text_mode_text_test.cc
  tests/e2e/text_mode_capture_test.cc
  tests/e2e/text_mode_stream_test.cc
)
