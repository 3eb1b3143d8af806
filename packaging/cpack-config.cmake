# Read by cpack itself, for each package it makes.

# Time stamps in the packages come from SOURCE_DATE_EPOCH. When the builder has not set it, the
# release's time is used (packaging/CMakeLists.txt): the newest changelog entry's, or a
# snapshot's, which a clone and the source release both carry: so one version always gives the
# same packages, wherever and from whichever copy it is built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TARVO_RELEASE_TIME}")
endif()

# The External generator runs our own scripts: the .deb and the .tar.gz for the binary packages,
# the source release for CPackSourceConfig.cmake, which packs under the source package's name.
if(CPACK_GENERATOR STREQUAL "External")
  if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CPACK_TARVO_PACKAGING_DIR}/source-release.cmake)
  else()
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CPACK_TARVO_PACKAGING_DIR}/binary-packages.cmake)
  endif()
endif()
