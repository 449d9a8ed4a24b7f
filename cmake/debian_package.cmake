# Install and package on Linux: the two programs, their manual pages
# (compressed, as Debian keeps them), and under /usr/share/doc/velmora the
# README, the sample files in examples/, the copyright file and the Debian
# changelog; and a Debian package of them built by cpack
# (scripts/package.sh, which holds the package to lintian).
include(GNUInstallDirs)

# The Debian revision of the package: 2.20-1 is the first package of 2.20.
set(VELMORA_DEBIAN_RELEASE 1)
set(VELMORA_PACKAGE_VERSION "${PROJECT_VERSION}-${VELMORA_DEBIAN_RELEASE}")
# The changelog's newest entry names the version the package is built as;
# a new version without its entry stops the configure step here.
file(STRINGS "${CMAKE_SOURCE_DIR}/packaging/changelog.Debian" VELMORA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VELMORA_CHANGELOG_TOP MATCHES "^velmora \\(${VELMORA_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.Debian has no entry for ${VELMORA_PACKAGE_VERSION} "
                      "at its top (it begins: ${VELMORA_CHANGELOG_TOP})")
endif()

# gzip -9n: the best compression and no name or time stamp in the file, so
# the same sources give the same bytes.
find_program(VELMORA_GZIP gzip REQUIRED)
set(VELMORA_COMPRESSED_DIR "${CMAKE_BINARY_DIR}/compressed")
set(VELMORA_COMPRESSED "")
foreach(source man/velmora.1 man/velmora-base.1 packaging/changelog.Debian)
  get_filename_component(name "${source}" NAME)
  set(copy "${VELMORA_COMPRESSED_DIR}/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VELMORA_COMPRESSED_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/${source}" "${copy}"
    COMMAND ${VELMORA_GZIP} -9nf "${copy}"
    DEPENDS "${CMAKE_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND VELMORA_COMPRESSED "${copy}.gz")
endforeach()
add_custom_target(velmora_compressed_docs ALL DEPENDS ${VELMORA_COMPRESSED})

install(TARGETS velmora velmora-base RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack's) also drops the compiler's .comment section, as
# Debian's own packages are stripped.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"${CMAKE_OBJCOPY}\")
    foreach(program velmora velmora-base)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"objcopy could not remove .comment from \${program}\")
      endif()
    endforeach()
  endif()")
install(FILES "${VELMORA_COMPRESSED_DIR}/velmora.1.gz" "${VELMORA_COMPRESSED_DIR}/velmora-base.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES "${VELMORA_COMPRESSED_DIR}/changelog.Debian.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The one lintian tag that does not apply, with the reason in the file.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME velmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "VELMORA developers")
set(CPACK_PACKAGE_CONTACT "VELMORA developers <velmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "post text files as messages into PCBoard 14.x and 15.x message bases")
set(CPACK_PACKAGE_DESCRIPTION
    "VELMORA is a command-line tool for the sysop of a PCBoard bulletin board.
It posts plain text files, joint message captures and questionnaire answers
as messages into a PCBoard 14.x message base (.NDX index) or 15.x message
base (.IDX index, with or without the .NDX), byte for byte in the board's
own format, safely while the board uses the same base (an fcntl lock on the
base header), and reports its outcome through its exit code for shell
scripts and cron. velmora-base creates, lists, shows and checks a base.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMORA_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# dpkg-shlibdeps names the libraries the binaries were linked against, with
# their versions (libc6, libmd0, libstdc++6, libgcc-s1); without it the
# package names the two that matter by hand. ncurses is loaded only when a
# screen is drawn (screen/terminal_posix.cc), so dpkg-shlibdeps cannot see it: it
# is named here in both cases.
set(VELMORA_CURSES_DEPENDS "libncurses6 (>= 6)")
find_program(VELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELMORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VELMORA_CURSES_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libmd0, ${VELMORA_CURSES_DEPENDS}")
endif()
include(CPack)
