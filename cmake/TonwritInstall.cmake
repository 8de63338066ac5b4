# Where `make install` puts the programs and their desktop integration, the Debian package
# made from the same rules (`make package`), and the test that checks both.
include(GNUInstallDirs)

# GNUInstallDirs names the documentation folder after the project ("Tonwrit"); a Debian package
# keeps it under the package's name. A CMAKE_INSTALL_DOCDIR given by the user still wins.
set(TONWRIT_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/tonwrit")
if(NOT CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}")
  set(TONWRIT_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
endif()

set(TONWRIT_APP_ID "org.tonwrit.Tonwrit")
set(TONWRIT_MAINTAINER "the Tonwrit developers <developers@tonwrit.org>"
    CACHE STRING "Maintainer of the Debian package")
set(TONWRIT_DESKTOP_DIR "${PROJECT_SOURCE_DIR}/resources/desktop")

# Debian wants man pages and changelogs compressed, without a time stamp in the gzip header.
function(tonwrit_gzip source output)
  get_filename_component(name "${output}" NAME)
  string(REGEX REPLACE "\\.gz$" "" plain "${output}")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
    COMMAND gzip -9 -n -f "${plain}"
    DEPENDS "${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "tonwrit_gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

set(gz_dir "${PROJECT_BINARY_DIR}/gz")
tonwrit_gzip("${PROJECT_SOURCE_DIR}/resources/man/tonwrit-cli.1" "${gz_dir}/tonwrit-cli.1.gz")
tonwrit_gzip("${PROJECT_SOURCE_DIR}/resources/package/changelog" "${gz_dir}/changelog.gz")

install(TARGETS tonwrit-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${gz_dir}/tonwrit-cli.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/resources/completion/tonwrit-cli.bash"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tonwrit-cli)
install(FILES LICENSE README.md resources/package/copyright "${gz_dir}/changelog.gz"
        DESTINATION ${TONWRIT_DOCDIR})
install(FILES examples/poem.txt examples/band.json DESTINATION ${TONWRIT_DOCDIR}/examples)

if(TARGET tonwrit)
  tonwrit_gzip("${PROJECT_SOURCE_DIR}/resources/man/tonwrit.1" "${gz_dir}/tonwrit.1.gz")
  install(TARGETS tonwrit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${gz_dir}/tonwrit.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${TONWRIT_DESKTOP_DIR}/${TONWRIT_APP_ID}.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${TONWRIT_DESKTOP_DIR}/${TONWRIT_APP_ID}.metainfo.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES "${TONWRIT_DESKTOP_DIR}/${TONWRIT_APP_ID}.mime.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${TONWRIT_APP_ID}.xml)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/icons/hicolor"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  # Installed straight into the system (no DESTDIR, as packaging uses): refresh the caches that
  # the menus, the icon theme and the file types are read from. Debian's triggers do it for the
  # package.
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      set(share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
      execute_process(COMMAND update-mime-database \"\${share}/mime\" OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND update-desktop-database -q \"\${share}/applications\" ERROR_QUIET)
      execute_process(COMMAND gtk-update-icon-cache -q -t -f \"\${share}/icons/hicolor\"
                      OUTPUT_QUIET ERROR_QUIET)
    endif()")
endif()

# The Debian package. dpkg-shlibdeps computes Depends from the linked libraries (and the one
# opened at run time is named); the SoundFont
# is only recommended, since MIDI files are written without it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonwrit)
set(CPACK_PACKAGE_VENDOR "the Tonwrit developers")
set(CPACK_PACKAGE_CONTACT "${TONWRIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a plain text into a MIDI file")
# The long description as Debian shows it: lines of at most 80 characters, an empty one between
# paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tonwrit turns a plain text file into music: up to sixteen instruments play\n"
  "the characters of the text as notes, each on its own channel and track of a\n"
  "Standard MIDI File, shaped by its settings and by a small filter language.\n"
  "\n"
  "The package holds the desktop program (tonwrit, Qt 6) and the command-line\n"
  "tool (tonwrit-cli), which reads its instruments from a JSON ensemble file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged through DESTDIR, so that the cache refresh above stays out of the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TONWRIT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synthesizer's library is opened at run time, not linked: dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libfluidsynth3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS timgm6mb-soundfont)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Desktop files, man pages, an install into a scratch DESTDIR and the package, checked once: only
# in the ordinary build, not again under the sanitizers.
if(TONWRIT_BUILD_TESTS AND NOT TONWRIT_SANITIZE AND TARGET tonwrit)
  add_test(NAME install_check
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-install.sh" "${PROJECT_BINARY_DIR}")
  set_tests_properties(install_check PROPERTIES TIMEOUT 900 LABELS install)
endif()
