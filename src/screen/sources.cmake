# The status screen over a window kit of our own, drawn through ncurses
# (loaded when a screen is drawn), or
# on Windows straight onto the console (terminal_win32.cc).
if(WIN32)
  add_library(velmora_screen STATIC
    src/screen/window_kit.cc
    src/screen/terminal.cc
    src/screen/terminal_win32.cc
    src/screen/status_screen.cc
  )
  target_include_directories(velmora_screen PUBLIC src)
  target_link_libraries(velmora_screen PUBLIC velmora_core)
else()
  find_package(Curses REQUIRED)
  add_library(velmora_screen STATIC
    src/screen/window_kit.cc
    src/screen/terminal.cc
    src/screen/terminal_posix.cc
    src/screen/status_screen.cc
  )
  # Only ncurses' headers at build time: terminal_posix.cc loads the library when
  # a screen is drawn (the Debian package names it among its dependencies).
  target_include_directories(velmora_screen PUBLIC src PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(velmora_screen PUBLIC velmora_core PRIVATE ${CMAKE_DL_LIBS})
endif()

if(VELMORA_TESTS)
  velmora_test(velmora_screen_tests velmora_screen
    src/screen/window_kit_test.cc
    src/screen/status_screen_test.cc
  )
endif()
