# Install layout and the Debian package: binaries, udev rules, desktop entry, icon, demo
# settings, man pages, bash completion and the documents. `make package` (cpack -G DEB, then
# lintian) makes the .deb.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/70-quillmar.rules
        DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/demo/quillmar-demo.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmar)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/quillmar-cli
              ${PROJECT_SOURCE_DIR}/packaging/bash-completion/quillmar
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Man pages and the changelog go in compressed, without a time stamp in the gzip header, so
# that the same sources make the same package.
set(quillmar_compressed)
foreach(source IN ITEMS man/quillmar-cli.1 man/quillmar.1 man/quillmar-devsim.1 doc/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/${source} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source}
    VERBATIM)
  list(APPEND quillmar_compressed ${compressed})
endforeach()
add_custom_target(quillmar_compressed_docs ALL DEPENDS ${quillmar_compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/quillmar-cli.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/quillmar.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/quillmar-devsim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
              ${PROJECT_SOURCE_DIR}/packaging/doc/copyright
              ${PROJECT_SOURCE_DIR}/packaging/doc/quillmar.ini.example
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmar)

set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Quillmar")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for Tarvo chargers and ESCs")
# The extended description under the summary line; cpack indents it and marks the empty line.
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmar writes new firmware into Tarvo battery chargers (USB HID) and
electronic speed controllers (USB serial) through their bootloaders. It
reads the maker's encrypted firmware images, lists the attached devices,
writes an image into one of them, fetches released images from the maker's
server and tells when a newer tool exists.

The package holds the desktop window (quillmar), the command line for
scripts and production lines (quillmar-cli), udev rules that give the user
at the seat access to the devices, demo settings for trying both on
simulated devices, and a simulated ESC on a pseudo-terminal
(quillmar-devsim).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillmar developers <maintainers@quillmar.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmar developers <maintainers@quillmar.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillmar.org/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The debug symbols stay out of the package: 32 MB of them against under 1 MB of program.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies are read from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completions installed under share/bash-completion work once bash-completion is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
include(CPack)
