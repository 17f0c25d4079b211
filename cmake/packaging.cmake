# What ships: the self-extracting setup as quillet-setup, the tools beside it
# in bin/, and the setup stub (the program without a payload) where
# make-setup looks for it, ../lib/quillet-setup/ from its own folder.
# `cpack -G DEB` in the release build makes quillet-setup_<version>_<arch>.deb
# from the same rules.
install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/setup DESTINATION bin RENAME quillet-setup)
install(TARGETS unzipper make-setup make-demo-prefix RUNTIME DESTINATION bin)
install(TARGETS setup_stub RUNTIME DESTINATION lib/quillet-setup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet-setup)
set(CPACK_PACKAGE_VENDOR Kelverin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillet Setup: installs Quillet into Delphi 3 and 4 under Wine")
set(CPACK_PACKAGE_DESCRIPTION
    "The setup wizard of Quillet, Kelverin's component package for the Delphi 3 and Delphi 4\n"
    "development environments, working on a Wine prefix; with make-setup, which makes a setup\n"
    "of a payload of one's own, the engine's unzipper and the demo prefix maker.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelverin")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries come from the binaries (dpkg-shlibdeps); Qt loads its X11
# platform plugin at run time, and the windows are drawn in Liberation fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, fonts-liberation")
include(CPack)
