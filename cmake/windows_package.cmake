# The Windows zip, built by cpack (scripts/build-windows.sh): velmora.exe and
# velmora-base.exe, statically linked, the README as a text file with DOS
# line ends, and the sample files, all in the folder VELMORA: unpacked into
# C:\ they are C:\VELMORA\velmora.exe and so on, the paths the README's batch
# file calls, and a newer zip unpacked the same way replaces them in place.
install(TARGETS velmora velmora-base RUNTIME DESTINATION VELMORA)
file(READ "${CMAKE_SOURCE_DIR}/README.md" VELMORA_README)
string(REPLACE "\r\n" "\n" VELMORA_README "${VELMORA_README}")
string(REPLACE "\n" "\r\n" VELMORA_README "${VELMORA_README}")
file(WRITE "${CMAKE_BINARY_DIR}/README.TXT" "${VELMORA_README}")
install(FILES "${CMAKE_BINARY_DIR}/README.TXT" DESTINATION VELMORA)
install(DIRECTORY examples/ DESTINATION VELMORA/examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "VELMORA developers")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_FILE_NAME "velmora-${PROJECT_VERSION}-windows-x64")
# The zip's one top folder is VELMORA itself, not one named after the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
