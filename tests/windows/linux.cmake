# The Windows build end to end under Wine, as a test of the Linux build
# (scripts/test.sh sets VELMORA_WINDOWS_BUILD once build-windows is there).
velmora_test(velmora_wine_e2e_tests velmora_msgbase
  tests/windows/wine_e2e_test.cc
)
# The README's batch file runs from the Windows zip, which the test unpacks
# with cmake -E tar.
target_compile_definitions(velmora_wine_e2e_tests PRIVATE VELMORA_CMAKE="${CMAKE_COMMAND}")
