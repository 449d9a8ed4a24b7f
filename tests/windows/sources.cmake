# The tests of the Windows build, run under Wine: GoogleTest cross-built
# from Debian's sources (libgtest-dev ships them in /usr/src/googletest),
# the unit tests that use nothing of POSIX, and the Windows platform's own
# tests. The end-to-end runs of velmora.exe against the Linux build are in
# tests/windows/wine_e2e_test.cc, a test of the Linux build.
set(VELMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELMORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
include(GoogleTest)

add_library(velmora_testsupport STATIC tests/windows/scratch_dir_win32.cc)
target_include_directories(velmora_testsupport PUBLIC tests/support src)
target_link_libraries(velmora_testsupport PUBLIC GTest::gtest)
# Wine's drive Z: is the Linux root.
target_compile_definitions(velmora_testsupport PUBLIC VELMORA_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")

# The folders' own test lists are for the POSIX build.
function(velmora_test name lib)
endfunction()

# velmora_windows_test(NAME LIBRARY SOURCES...): one test program, run under
# Wine by ctest (the toolchain's emulator, scripts/wine-run.sh).
function(velmora_windows_test name lib)
  add_executable(${name} ${ARGN})
  target_sources(${name} PRIVATE tests/windows/windows_test_main.cc)
  target_link_libraries(${name} PRIVATE ${lib} velmora_testsupport GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/windows/posix_env.h)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endfunction()

velmora_windows_test(velmora_windows_tests velmora_front
  tests/windows/files_win32_test.cc
  src/platform/charset_test.cc
  src/platform/charset_table_test.cc
  src/platform/file_stamp_test.cc
  src/platform/kept_file_test.cc
  src/platform/digest_test.cc
  src/platform/cp437_case_test.cc
  src/platform/text_case_test.cc
  src/screen/window_kit_test.cc
  src/screen/status_screen_test.cc
  src/msgbase/mbf_test.cc
  src/msgbase/message_header_test.cc
  src/msgbase/inspect_test.cc
  src/msgbase/receipt_test.cc
  src/msgbase/idx_record_test.cc
  src/compose/message_text_test.cc
  src/compose/text_mode_test.cc
  src/compose/capture_reader_test.cc
  src/compose/line_reader_test.cc
  src/compose/text_reader_test.cc
  src/answer/body_limit_test.cc
  src/answer/header_index_test.cc
  src/answer/caller_log_test.cc
  src/answer/answer_mode_test.cc
  src/core/exit_test.cc
  src/core/run_notes_test.cc
  src/front/settings_test.cc
)

# The Windows side of the lock test against a Linux process
# (tests/windows/wine_e2e_test.cc).
add_executable(velmora_lock_probe tests/windows/lock_probe.cc)
target_link_libraries(velmora_lock_probe PRIVATE velmora_msgbase)
