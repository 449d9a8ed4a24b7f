# The POSIX layer under the DOS file services the program expects, and its
# Windows twins behind the same headers.
# One pattern: what both builds share is in foo.cc, once; what calls the
# system is in foo_posix.cc or foo_win32.cc, chosen here, behind the same
# header. No shared file asks which system it is built for.
set(VELMORA_PLATFORM_SHARED
  src/platform/dos_path.cc
  src/platform/wildcard.cc
  src/platform/dos_time.cc
  src/platform/file_stamp.cc
  src/platform/kept_file.cc
  src/platform/charset.cc
  src/platform/cp437_case.cc
  src/platform/text_case.cc
  src/platform/digest.cc
)
set(VELMORA_PLATFORM_TWINS
  files
  dos_path
  wildcard
  dos_time
  file_stamp
  charset
  arguments
  process
  spooled_input
  digest
  file_identity
  file_move
)
if(WIN32)
  set(VELMORA_PLATFORM_SYSTEM win32)
else()
  set(VELMORA_PLATFORM_SYSTEM posix)
endif()
list(TRANSFORM VELMORA_PLATFORM_TWINS REPLACE "(.+)" "src/platform/\\1_${VELMORA_PLATFORM_SYSTEM}.cc"
     OUTPUT_VARIABLE VELMORA_PLATFORM_SYSTEM_SOURCES)
add_library(velmora_platform STATIC ${VELMORA_PLATFORM_SHARED} ${VELMORA_PLATFORM_SYSTEM_SOURCES})
if(WIN32)
  # SHA-256 from the system's CNG.
  target_link_libraries(velmora_platform PUBLIC bcrypt)
else()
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
