# The README's examples run as written: the batch script for cron, taken
# from README.md between its marker comments, on a scratch board.
velmora_test(velmora_readme_e2e_tests velmora_msgbase
  tests/e2e/readme_cron_test.cc
)
