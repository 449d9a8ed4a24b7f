# The environment settings end to end: UTF-8 text (VELMORA_CHARSET),
# receipts (VELMORA_RECEIPT), the dry run (VELMORA_DRYRUN) and the journal
# (VELMORA_JOURNAL), the run log (VELMORA_LOG) and posted files moved aside
# (VELMORA_POSTED), each run by
# the built program on files the tests make, the base read back.
velmora_test(velmora_modern_e2e_tests velmora_msgbase
  tests/e2e/modern_charset_test.cc
  tests/e2e/modern_receipt_test.cc
  tests/e2e/modern_dryrun_test.cc
  tests/e2e/modern_journal_test.cc
  tests/e2e/modern_posted_test.cc
  tests/e2e/modern_extended_test.cc
  tests/e2e/modern_attach_test.cc
)
