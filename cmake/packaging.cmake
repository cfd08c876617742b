# The Windows zip, with CPack: the one package CMake makes. Every .deb is
# Debian's own build of the source package in debian/ (dpkg-buildpackage),
# natively or cross-built: docs/development.md.
if(WIN32)
  set(CPACK_PACKAGE_NAME gridsim)
  set(CPACK_PACKAGE_VENDOR "The gridsim developers")
  set(CPACK_PACKAGE_CONTACT "gridsim developers <gridsim-developers@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
endif()

# The Debian source package builds this tree as the project's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^gridsim \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog's first entry is not version ${PROJECT_VERSION}: ${changelog_top}")
endif()
