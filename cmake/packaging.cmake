# Packages: cpack -G DEB on Linux (through the package presets), a zip on
# Windows. The Debian files are written from the project's own: copyright
# from LICENSE in Debian's machine-readable form, and a changelog.
set(CPACK_PACKAGE_NAME gridsim)
set(CPACK_PACKAGE_VENDOR "The gridsim developers")
set(CPACK_PACKAGE_CONTACT "gridsim developers <gridsim-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Reads two grids of signed 32-bit integers from standard input and writes
the percentage of cells at which they agree, with two decimals.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The architecture of the target, not of the machine that builds it.
  set(gridsim_debian_architectures "x86_64=amd64;aarch64=arm64;armv7l=armhf;s390x=s390x")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "")
  foreach(pair ${gridsim_debian_architectures})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 processor)
    list(GET pair 1 architecture)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${architecture})
    endif()
  endforeach()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(STATUS "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}: no package")
  endif()
  # Only the C library is linked dynamically (GRIDSIM_STATIC=OFF). The C++
  # runtime linked in calls arc4random, new in glibc 2.36 (bookworm's).
  if(NOT GRIDSIM_STATIC)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
  endif()

  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n$" "" license "${license}")
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: gridsim

Files: *
Copyright: 2026 The gridsim developers
License: Expat
 ${license}
")
  file(WRITE ${PROJECT_BINARY_DIR}/changelog
"gridsim (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  Sun, 20 Dec 2026 12:00:00 +0000
")
  execute_process(COMMAND gzip -9n -f ${PROJECT_BINARY_DIR}/changelog)
endif()
include(CPack)
