# What ships: the self-extracting setup and the tools in bin/ under the
# product's names (the build tree keeps its short ones), the setup stub (the
# program without a payload) where make-setup looks for it,
# ../lib/quillet-setup/ from its own folder, a manual page per program, and
# the package's copyright and changelog. `cpack -G DEB` in the release build
# makes quillet-setup_<version>_<arch>.deb from the same rules.

# Each installed program: its target in the build tree, its installed name,
# and what its manual page's NAME line says of it.
set(_quillet_programs
    "setup|quillet-setup|install Quillet into Delphi 3 and Delphi 4 under Wine"
    "unzipper|quillet-unzip|list, test and extract ZIP archives with Quillet's archive engine"
    "make-setup|quillet-make-setup|make a Quillet setup that carries a payload of one's own"
    "make-demo-prefix|quillet-demo-prefix|make a small Wine prefix with Delphi 3 and 4 for trying Quillet Setup")

set(QUILLET_DOC_DIR share/doc/quillet-setup)
find_program(QUILLET_HELP2MAN help2man)
if(NOT QUILLET_HELP2MAN)
  message(STATUS "help2man not found: no manual pages (scripts/install-deps installs it)")
endif()

set(_man_pages)
foreach(_program ${_quillet_programs})
  string(REPLACE "|" ";" _fields "${_program}")
  list(GET _fields 0 _built)
  list(GET _fields 1 _installed)
  list(GET _fields 2 _what)
  set(_file ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_built})
  install(PROGRAMS ${_file} DESTINATION bin RENAME ${_installed})
  if(QUILLET_HELP2MAN)
    # The page is made from the program's own --help, run under its installed
    # name (a link), so that the page names it so; the version is the
    # project's, which every program's --version says (check-release checks
    # that), and which names no program of its own ("Quillet Setup 1.0").
    set(_page ${CMAKE_BINARY_DIR}/man/${_installed}.1.gz)
    add_custom_command(
      OUTPUT ${_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/bin
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${_file} ${CMAKE_BINARY_DIR}/man/bin/${_installed}
      COMMAND sh -c "\"$0\" --no-info --section=1 --version-string=\"$1\" --name=\"$2\" \"$3\" | gzip -9n > \"$4\""
              ${QUILLET_HELP2MAN} ${PROJECT_VERSION} ${_what} ${CMAKE_BINARY_DIR}/man/bin/${_installed} ${_page}
      DEPENDS ${_built} ${_file}
      COMMENT "Making the manual page of ${_installed}"
      VERBATIM)
    list(APPEND _man_pages ${_page})
    install(FILES ${_page} DESTINATION share/man/man1)
  endif()
endforeach()
if(_man_pages)
  add_custom_target(manual_pages ALL DEPENDS ${_man_pages})
endif()
install(TARGETS setup_stub RUNTIME DESTINATION lib/quillet-setup)

# The copyright file in Debian's machine-readable format, whose licence is the
# one the wizard shows: each line indented by one space, an empty line as " .".
file(READ ${QUILLET_LICENCE_FILE} _licence)
string(REGEX REPLACE "\n+$" "" _licence "${_licence}")
string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n" "\n " QUILLET_LICENCE_STANZA " ${_licence}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
# The changelog, compressed as Debian's policy wants it.
set(_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(
  OUTPUT ${_changelog}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${_changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${_changelog})
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${_changelog} DESTINATION ${QUILLET_DOC_DIR})
# lintian's notes that are not faults of the package, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME quillet-setup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet-setup)
set(CPACK_PACKAGE_VENDOR Kelverin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillet Setup: installs Quillet into Delphi 3 and 4 under Wine")
# One text (lines of at most 80 characters): a list would put CMake's ";"
# between its parts.
set(CPACK_PACKAGE_DESCRIPTION "The setup wizard of Quillet, Kelverin's component package for the
Delphi 3 and Delphi 4 development environments, working on a Wine prefix;
with quillet-make-setup, which makes a setup of a payload of one's own,
quillet-unzip, the archive engine's unzipper, and quillet-demo-prefix,
the demo prefix maker.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelverin Packaging <packages@kelverin.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries come from the binaries (dpkg-shlibdeps); Qt loads its X11 or
# Wayland platform plugin at run time, and the windows are drawn in
# Liberation fonts.
# Wine runs the prefix's programs; setup itself works on the prefix's files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
include(CPack)
