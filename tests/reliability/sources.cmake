# Reliability and security end to end: the concurrency soak with a board
# stand-in, kill -9 in the middle of postings, a full disk, and bad input;
# the order of a commit's writes and flushes, the states a power failure could
# leave.
add_executable(velmora_board_standin tests/reliability/board_standin.cc)
target_link_libraries(velmora_board_standin PRIVATE velmora_msgbase)

# The write recorder, preloaded into velmora by the commit order and
# crash-state tests: it logs every write, flush and lock on the base and index.
add_library(velmora_write_recorder SHARED tests/reliability/write_recorder.cc)
target_link_libraries(velmora_write_recorder PRIVATE ${CMAKE_DL_LIBS})

velmora_test(velmora_reliability_tests velmora_msgbase
  tests/reliability/soak_test.cc
  tests/reliability/crash_test.cc
  tests/reliability/full_disk_test.cc
  tests/reliability/bad_input_test.cc
  tests/reliability/process_surroundings_test.cc
  tests/reliability/commit_order_test.cc
  tests/reliability/crash_state_test.cc
  tests/reliability/index_reads_test.cc
  tests/reliability/input_lookups_test.cc
  tests/reliability/journal_rerun_test.cc
  tests/reliability/attachment_rollback_test.cc
  tests/reliability/damage_campaign_test.cc
  tests/reliability/reliability_support.h
  tests/reliability/write_log.h
  fuzz/damage_campaign.cc
)
# The damage campaign's cases are the fuzz target's own.
target_include_directories(velmora_reliability_tests PRIVATE fuzz)
add_dependencies(velmora_reliability_tests velmora_board_standin velmora_write_recorder)
target_compile_definitions(velmora_reliability_tests PRIVATE
  VELMORA_BOARD_STANDIN_BIN="$<TARGET_FILE:velmora_board_standin>"
  VELMORA_WRITE_RECORDER_LIB="$<TARGET_FILE:velmora_write_recorder>")

# A failing disk for the odd-input tests: loaded with LD_PRELOAD into the
# program under test. Built without the sanitizers, which would want their
# own runtime loaded first.
add_library(velmora_read_error_shim MODULE tests/reliability/read_error_shim.cc)
set_target_properties(velmora_read_error_shim PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS "")
target_link_libraries(velmora_read_error_shim PRIVATE ${CMAKE_DL_LIBS})

velmora_test(velmora_odd_input_tests velmora_msgbase
  tests/reliability/odd_input_files_test.cc
)
add_dependencies(velmora_odd_input_tests velmora_read_error_shim)
target_compile_definitions(velmora_odd_input_tests PRIVATE
  VELMORA_READ_ERROR_SHIM="$<TARGET_FILE:velmora_read_error_shim>")
