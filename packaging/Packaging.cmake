# Install layout and the Debian package: binaries, udev rules, desktop entry, icon, demo
# settings. `cpack -G DEB` in a build folder makes the .deb.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/70-quillmar.rules
        DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/demo/quillmar-demo.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmar)

set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Quillmar")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for Tarvo chargers and ESCs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillmar maintainers <quillmar@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies are read from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
