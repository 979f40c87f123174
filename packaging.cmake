# Installation and the Debian package.
#
#   cmake --install build --prefix P     installs the game and the relay under P
#   cd build && cpack -G DEB             makes kraterra_VERSION_ARCH.deb
#
# P/bin/kraterra and P/bin/kraterra-relay; the assets in P/share/kraterra
# (the game finds them next to its executable); the desktop entry, icons and
# AppStream metadata named by KRATERRA_APP_ID; the man pages, made from the
# programs' own --help; the relay's systemd unit in P/lib/systemd/system.

find_program(HELP2MAN help2man REQUIRED)

# ------------------------------------------------------------------ programs

install(TARGETS kraterra kraterra-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The generated assets, without a settings file a run in the build tree may
# have left there.
install(DIRECTORY ${CMAKE_BINARY_DIR}/Assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kraterra
  PATTERN ".stamp" EXCLUDE
  PATTERN "Game_Settings.txt" EXCLUDE)

# ------------------------------------------------------------ desktop entry

configure_file(app/kraterra.desktop.in ${CMAKE_BINARY_DIR}/desktop/${KRATERRA_APP_ID}.desktop @ONLY)
configure_file(app/kraterra.metainfo.xml.in ${CMAKE_BINARY_DIR}/desktop/${KRATERRA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${KRATERRA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${KRATERRA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KRATERRA_APP_ID}.png)
endforeach()

# ---------------------------------------------------------------- man pages

# The line of --help that tells the folders of the machine it runs on is
# left out of the page.
function(kraterra_man_page program section name extra)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.${section})
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section=${section} --name=${name}
            --include=${CMAKE_SOURCE_DIR}/${extra} --output=${page}.in $<TARGET_FILE:${program}>
    COMMAND sed -e "/^On this machine:/d" ${page}.in > ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/${extra}
    COMMENT "Writing the man page ${program}(${section})"
    VERBATIM)
  add_custom_target(man_${program} ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

kraterra_man_page(kraterra 6 "two-player artillery game" app/kraterra.6.extra)
kraterra_man_page(kraterra-relay 8 "relay server of online Kraterra matches" server/kraterra-relay.8.extra)

# ------------------------------------------------------------- relay service

# The units name the relay by its installed path, which is known only when
# installing (cmake --install --prefix, or the package's /usr).
install(CODE "
  set(KRATERRA_RELAY_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kraterra-relay\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/kraterra-relay.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/server/kraterra-relay.service.in\" \"\${unit}\" @ONLY)
  set(template \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/kraterra-relay@.service\")
  message(STATUS \"Installing: \${template}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/server/kraterra-relay@.service.in\" \"\${template}\" @ONLY)
")

# ------------------------------------------------------------------ licences

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kraterra)
install(FILES /usr/share/doc/fonts-league-mono/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kraterra RENAME font-copyright OPTIONAL)

# ---------------------------------------------------------- Debian package

set(CPACK_PACKAGE_NAME kraterra)
set(CPACK_PACKAGE_VENDOR "The Kraterra team")
set(CPACK_PACKAGE_CONTACT "The Kraterra team <team@kraterra.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player artillery game on a destructible landscape")
set(CPACK_PACKAGE_DESCRIPTION "Two tanks take turns on a destructible landscape, at one keyboard or online
through the included relay server, which keeps a leaderboard of wins.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${KRATERRA_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Installed with DESTDIR and the prefix /usr, so the service unit names
# /usr/bin/kraterra-relay.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SDL2 libraries, libepoxy, SQLite, libpq and the C++ runtime, from what the
# programs link (the font file is in the package).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
