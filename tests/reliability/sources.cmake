# Reliability and security end to end: the concurrency soak with a board
# stand-in, kill -9 in the middle of postings, a full disk, and bad input.
add_executable(velmora_board_standin tests/reliability/board_standin.cc)
target_link_libraries(velmora_board_standin PRIVATE velmora_msgbase)

velmora_test(velmora_reliability_tests velmora_msgbase
  tests/reliability/soak_test.cc
  tests/reliability/crash_test.cc
  tests/reliability/full_disk_test.cc
  tests/reliability/bad_input_test.cc
  tests/reliability/process_surroundings_test.cc
)
add_dependencies(velmora_reliability_tests velmora_board_standin)
target_compile_definitions(velmora_reliability_tests PRIVATE
  VELMORA_BOARD_STANDIN_BIN="$<TARGET_FILE:velmora_board_standin>")
