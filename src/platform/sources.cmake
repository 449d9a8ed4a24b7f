# The POSIX layer under the DOS file services the program expects, and its
# Windows twins (the *_win32.cc files) behind the same headers.
if(WIN32)
  add_library(velmora_platform STATIC
    src/platform/files_win32.cc
    src/platform/dos_path.cc
    src/platform/dos_path_win32.cc
    src/platform/wildcard.cc
    src/platform/wildcard_win32.cc
    src/platform/dos_time.cc
    src/platform/dos_time_win32.cc
    src/platform/file_stamp_win32.cc
    src/platform/charset.cc
    src/platform/charset_win32.cc
    src/platform/arguments_win32.cc
    src/platform/user_break_win32.cc
  )
else()
  add_library(velmora_platform STATIC
    src/platform/files.cc
    src/platform/dos_path.cc
    src/platform/wildcard.cc
    src/platform/dos_time.cc
    src/platform/file_stamp.cc
    src/platform/charset.cc
  )
endif()
target_include_directories(velmora_platform PUBLIC src)

if(VELMORA_TESTS)
  velmora_test(velmora_platform_tests velmora_platform
    src/platform/files_test.cc
    src/platform/dos_path_test.cc
    src/platform/wildcard_test.cc
    src/platform/dos_time_test.cc
    src/platform/file_stamp_test.cc
    src/platform/charset_test.cc
    src/platform/charset_table_test.cc
  )
endif()
