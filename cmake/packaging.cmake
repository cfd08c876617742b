# Packages: cpack -G DEB on Linux (through the package presets), a zip on
# Windows. Debian's own build of the source package is debian/rules.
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

  # The copyright and changelog are the Debian source package's own
  # (debian/), whose version must be the project's.
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^gridsim \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog's first entry is not version ${PROJECT_VERSION}: ${changelog_top}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/copyright COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/changelog COPYONLY)
  execute_process(COMMAND gzip -9n -f ${PROJECT_BINARY_DIR}/changelog)
endif()
include(CPack)
