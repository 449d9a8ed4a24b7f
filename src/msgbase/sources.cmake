# The PCBoard message base: formats, number conversion, the indexes, the writer, and
# the reading side that velmora-base and the tests use.
add_library(velmora_msgbase STATIC
  src/msgbase/mbf.cc
  src/msgbase/message_header.cc
  src/msgbase/extended_header.cc
  src/msgbase/attachment.cc
  src/msgbase/idx_record.cc
  src/msgbase/base_lock.cc
  src/msgbase/index_format.cc
  src/msgbase/index_files.cc
  src/msgbase/commit_record.cc
  src/msgbase/writer.cc
  src/msgbase/inspect.cc
  src/msgbase/inspect_check.cc
  src/msgbase/inspect_indexes.cc
  src/msgbase/inspect_extended.cc
  src/msgbase/inspect_format.cc
  src/msgbase/receipt.cc
  src/msgbase/journal.cc
  src/msgbase/journal_keys.cc
)
target_include_directories(velmora_msgbase PUBLIC src)
target_link_libraries(velmora_msgbase PUBLIC velmora_core velmora_platform)

if(VELMORA_TESTS)
  velmora_test(velmora_msgbase_tests velmora_msgbase
    src/msgbase/mbf_test.cc
    src/msgbase/message_header_test.cc
    src/msgbase/extended_header_test.cc
    src/msgbase/attachment_test.cc
    src/msgbase/idx_record_test.cc
    src/msgbase/index_files_test.cc
    src/msgbase/commit_record_test.cc
    src/msgbase/writer_test.cc
    src/msgbase/inspect_test.cc
    src/msgbase/receipt_test.cc
    src/msgbase/journal_test.cc
  )
endif()
