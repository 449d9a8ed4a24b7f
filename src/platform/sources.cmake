# The POSIX layer under the DOS file services the program expects, and its
# Windows twins (the *_win32.cc files) behind the same headers.
if(WIN32)
  add_library(velmora_platform STATIC
    src/platform/files_win32.cc
    src/platform/sys_error.cc
    src/platform/dos_path.cc
    src/platform/dos_path_win32.cc
    src/platform/wildcard.cc
    src/platform/wildcard_win32.cc
    src/platform/dos_time.cc
    src/platform/dos_time_win32.cc
    src/platform/file_stamp_win32.cc
    src/platform/kept_file.cc
    src/platform/charset.cc
    src/platform/charset_win32.cc
    src/platform/arguments_win32.cc
    src/platform/process_win32.cc
    src/platform/cp437_case.cc
    src/platform/text_case.cc
    src/platform/spooled_input_win32.cc
    src/platform/digest.cc
    src/platform/digest_win32.cc
    src/platform/file_identity_win32.cc
    src/platform/file_move_win32.cc
  )
  # SHA-256 from the system's CNG.
  target_link_libraries(velmora_platform PUBLIC bcrypt)
else()
  add_library(velmora_platform STATIC
    src/platform/files.cc
    src/platform/sys_error.cc
    src/platform/dos_path.cc
    src/platform/wildcard.cc
    src/platform/dos_time.cc
    src/platform/file_stamp.cc
    src/platform/kept_file.cc
    src/platform/charset.cc
    src/platform/process.cc
    src/platform/cp437_case.cc
    src/platform/text_case.cc
    src/platform/spooled_input.cc
    src/platform/digest.cc
    src/platform/file_identity.cc
    src/platform/file_move.cc
  )
  target_link_libraries(velmora_platform PUBLIC PkgConfig::LIBMD)
endif()
target_include_directories(velmora_platform PUBLIC src)

if(VELMORA_TESTS)
  velmora_test(velmora_platform_tests velmora_platform
    src/platform/files_test.cc
    src/platform/dos_path_test.cc
    src/platform/wildcard_test.cc
    src/platform/dos_time_test.cc
    src/platform/file_stamp_test.cc
    src/platform/kept_file_test.cc
    src/platform/charset_test.cc
    src/platform/charset_table_test.cc
    src/platform/process_test.cc
    src/platform/cp437_case_test.cc
    src/platform/spooled_input_test.cc
    src/platform/digest_test.cc
    src/platform/file_identity_test.cc
    src/platform/text_case_test.cc
    src/platform/file_move_test.cc
  )
endif()
