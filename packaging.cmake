# Installation and the Debian package.
#
#   cmake --install build --prefix P     installs the game and the relay under P
#   cd build && cpack -G DEB             makes kraterra_VERSION_ARCH.deb
#
# Both first build what they install (the programs, assets and man pages, not
# the tests or benchmarks), in parallel and showing the build's progress;
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of jobs (default: every core).
#
# P/games/kraterra and P/bin/kraterra-relay; the assets in P/share/kraterra
# (the game finds them next to its executable); the desktop entry, icons and
# AppStream metadata named by KRATERRA_APP_ID; the man pages, made from the
# programs' own --help; the relay's systemd unit in P/lib/systemd/system; the
# copyright and changelog in P/share/doc/kraterra.

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

# ------------------------------------------------------------ what to build

# Installing builds only what it installs, not everything (tests included).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(kraterra_installed)
add_dependencies(kraterra_installed kraterra kraterra-relay assets)
include(ProcessorCount)
ProcessorCount(KRATERRA_CORES)
if(KRATERRA_CORES EQUAL 0)
  set(KRATERRA_CORES 2)
endif()
install(CODE "
  set(jobs \$ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  if(NOT jobs)
    set(jobs ${KRATERRA_CORES})
  endif()
  message(STATUS \"Building what is installed, \${jobs} jobs at once\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\" --target kraterra_installed
                  --parallel \${jobs} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"The build failed\")
  endif()
")

# ------------------------------------------------------------------ programs

# Debian keeps games in games/ beside bin/.
set(KRATERRA_INSTALL_GAMESDIR games CACHE STRING "Where the game's program is installed, under the prefix")
install(TARGETS kraterra RUNTIME DESTINATION ${KRATERRA_INSTALL_GAMESDIR})
install(TARGETS kraterra-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The generator's own output: nothing a game run wrote (settings, the chosen
# opponent) is in there.
install(DIRECTORY ${KRATERRA_GENERATED_ASSETS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kraterra)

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
# left out of the page. Pages are installed compressed (gzip -n, so the same
# page gives the same bytes).
function(kraterra_man_page program section name extra)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.${section})
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section=${section} --name=${name}
            --include=${CMAKE_SOURCE_DIR}/${extra} --output=${page}.in $<TARGET_FILE:${program}>
    COMMAND sed -e "/^On this machine:/d" ${page}.in > ${page}
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/${extra}
    COMMENT "Writing the man page ${program}(${section})"
    VERBATIM)
  add_custom_target(man_${program} ALL DEPENDS ${page}.gz)
  add_dependencies(kraterra_installed man_${program})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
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

# ------------------------------------------------- copyright and changelog

# One machine-readable copyright file: the code's licence (LICENSE) and the
# font's paragraph as its Debian package states it.
function(kraterra_copyright_text text out)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" holder "${licence}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
string(REGEX REPLACE "^.*\nPermission" "Permission" mit "${licence}")
string(REGEX REPLACE "\n\nThe font shipped.*$" "" mit "${mit}")
kraterra_copyright_text("${mit}" mit)
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kraterra
Upstream-Contact: The Kraterra team <team@kraterra.net>
Source: ${KRATERRA_HOMEPAGE}

Files: *
Copyright: ${holder}
License: Expat
")
set(font_copyright /usr/share/doc/fonts-league-mono/copyright)
if(EXISTS ${font_copyright})
  file(READ ${font_copyright} font)
  string(REGEX MATCH "\nFiles: \\*\n.*" font "${font}")
  string(REGEX REPLACE "^\nFiles: \\*\n" "" font "${font}")
  string(FIND "${font}" "\n\n" end)
  string(SUBSTRING "${font}" 0 ${end} font)
  string(APPEND copyright "
Files: usr/share/kraterra/buggy-font.ttf
${font}
")
endif()
string(APPEND copyright "
License: Expat
${mit}
")
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright "${copyright}")
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kraterra)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/app/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/app/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_dependencies(kraterra_installed changelog)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kraterra)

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
