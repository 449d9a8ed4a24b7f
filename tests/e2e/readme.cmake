# The README's examples run as written: the batch script for cron, taken
# from README.md between its marker comments, on a scratch board; and the
# documentation names every variable the programs read.
velmora_test(velmora_readme_e2e_tests velmora_msgbase
  tests/e2e/readme_cron_test.cc
  tests/e2e/readme_docs_test.cc
)
