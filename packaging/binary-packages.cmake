# Run by cpack's External generator for the binary packages: the .deb and the .tar.gz, each made
# by the tool made for it.
set(CPACK_EXTERNAL_BUILT_PACKAGES)
if(NOT CPACK_TARVO_DEB_ARCHITECTURE)
  message(FATAL_ERROR "The packages need a Debian architecture, which dpkg (and for a cross build, dpkg-architecture of dpkg-dev) tells")
endif()
# What an earlier version's packaging left in the tree goes, so that the README's commands, whose
# names have a * for the version, take this version's files alone.
file(GLOB made "${CPACK_TARVO_BINARY_DIR}/${CPACK_PACKAGE_NAME}[-_]*")
foreach(file IN LISTS made)
  get_filename_component(name "${file}" NAME)
  # NAME_VERSION_ARCH.deb or .buildinfo, NAME-VERSION-Linux-MACHINE.tar.gz, NAME-VERSION.tar.gz;
  # VERSION such as 1.6.0 or 1.6.0+git3.0123456789ab.
  if(name MATCHES "^${CPACK_PACKAGE_NAME}[-_]([0-9][0-9A-Za-z.+~]*)(_[^_]+\\.(deb|buildinfo)|-Linux-[^-]+\\.tar\\.gz|\\.tar\\.gz)$"
     AND NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
    file(REMOVE "${file}")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tarball.cmake)
