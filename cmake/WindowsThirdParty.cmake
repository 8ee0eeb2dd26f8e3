# The libraries of the Windows build. The header-only ones come from the same Debian packages
# as on Linux, copied into the build folder so that the Linux /usr/include never reaches the
# cross compiler; GoogleTest is built from Debian's source package, and the C libraries are
# cross-built from Debian's source packages once per source version (scripts/windows-library),
# into third_party/ beside the build.
set(QUILLMAR_HEADER_SOURCE /usr/include CACHE PATH
    "Folder holding the CLI11 and nlohmann-json headers to copy")
set(QUILLMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources (the Debian googletest package)")

set(quillmar_third_party_include ${CMAKE_BINARY_DIR}/third_party/include)
foreach(entry IN ITEMS "CLI;libcli11-dev" "nlohmann;nlohmann-json3-dev")
  list(GET entry 0 header)
  list(GET entry 1 package)
  if(NOT EXISTS ${QUILLMAR_HEADER_SOURCE}/${header})
    message(FATAL_ERROR "${QUILLMAR_HEADER_SOURCE}/${header} is missing: install ${package} "
                        "(scripts/install-deps)")
  endif()
  file(COPY ${QUILLMAR_HEADER_SOURCE}/${header} DESTINATION ${quillmar_third_party_include})
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${quillmar_third_party_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                           ${quillmar_third_party_include})
# Debian installs cpp-httplib as declarations and a Linux library; its source package holds the
# header-only original of the same version, fetched once into the build folder.
set(quillmar_httplib_include ${CMAKE_BINARY_DIR}/third_party/cpp-httplib)
if(NOT EXISTS ${quillmar_httplib_include}/httplib.h)
  message(STATUS "Fetching httplib.h from the Debian source of libcpp-httplib-dev")
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/debian-source-file libcpp-httplib-dev httplib.h
            ${quillmar_httplib_include}
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "cannot fetch the cpp-httplib source (see above)")
  endif()
endif()
add_library(quillmar_httplib INTERFACE)
target_include_directories(quillmar_httplib SYSTEM INTERFACE ${quillmar_httplib_include})
target_link_libraries(quillmar_httplib INTERFACE ws2_32)

set(QUILLMAR_THIRD_PARTY_JOBS 2 CACHE STRING
    "Jobs for a first build of the cross-built C libraries (make windows sets it from JOBS)")
# quillmar_windows_library(<name> <variable>): the folder holding include/ and lib/ of one
# library of scripts/windows-library, built when this source version has not been yet.
function(quillmar_windows_library name variable)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-library ${name} ${CMAKE_BINARY_DIR}/third_party
            ${QUILLMAR_THIRD_PARTY_JOBS}
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0 OR NOT IS_DIRECTORY "${prefix}")
    message(FATAL_ERROR "cannot build ${name} for Windows (see above)")
  endif()
  set(${variable} ${prefix} PARENT_SCOPE)
endfunction()

# The browser board's HTTP server, under the name the Linux build gives it too.
quillmar_windows_library(microhttpd quillmar_microhttpd_prefix)
add_library(quillmar_microhttpd STATIC IMPORTED)
set_target_properties(quillmar_microhttpd PROPERTIES
  IMPORTED_LOCATION ${quillmar_microhttpd_prefix}/lib/libmicrohttpd.a
  INTERFACE_INCLUDE_DIRECTORIES ${quillmar_microhttpd_prefix}/include
  INTERFACE_LINK_LIBRARIES ws2_32)

# The station record's PostgreSQL client, with TLS through OpenSSL; the Linux build gives it the
# same name. A static libcrypto needs the system's sockets, certificate store and CNG, libpq its
# security support (the user's folders for pgpass.conf and the root certificate).
quillmar_windows_library(openssl quillmar_openssl_prefix)
quillmar_windows_library(libpq quillmar_libpq_prefix)
add_library(quillmar_libcrypto STATIC IMPORTED)
set_target_properties(quillmar_libcrypto PROPERTIES
  IMPORTED_LOCATION ${quillmar_openssl_prefix}/lib/libcrypto.a
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32;user32")
add_library(quillmar_libssl STATIC IMPORTED)
set_target_properties(quillmar_libssl PROPERTIES
  IMPORTED_LOCATION ${quillmar_openssl_prefix}/lib/libssl.a
  INTERFACE_LINK_LIBRARIES quillmar_libcrypto)
add_library(quillmar_libpq STATIC IMPORTED)
set_target_properties(quillmar_libpq PROPERTIES
  IMPORTED_LOCATION ${quillmar_libpq_prefix}/lib/libpq.a
  INTERFACE_INCLUDE_DIRECTORIES ${quillmar_libpq_prefix}/include
  INTERFACE_LINK_LIBRARIES
    "${quillmar_libpq_prefix}/lib/libpgcommon_shlib.a;${quillmar_libpq_prefix}/lib/libpgport_shlib.a;quillmar_libssl;secur32;shell32;ws2_32;advapi32")

# The folders of the libraries linked in, whose copyright files the packages carry
# (scripts/package-windows).
file(WRITE ${CMAKE_BINARY_DIR}/third_party/linked.txt
     "${quillmar_microhttpd_prefix}\n${quillmar_openssl_prefix}\n${quillmar_libpq_prefix}\n")

if(QUILLMAR_BUILD_TESTS)
  if(NOT EXISTS ${QUILLMAR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${QUILLMAR_GOOGLETEST_SOURCE} is missing: install googletest "
                        "(scripts/install-deps)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUILLMAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
endif()
