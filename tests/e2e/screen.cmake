# The status screen end to end: runs without a terminal, and one run in a
# real terminal (a tmux pane).
velmora_test(velmora_screen_e2e_tests velmora_screen
  tests/e2e/screen_headless_test.cc
)
# The tmux tests read the base back: msgbase's reader.
velmora_test(velmora_screen_tmux_tests velmora_msgbase
  tests/e2e/screen_tmux_test.cc
)
