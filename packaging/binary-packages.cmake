# Run by cpack's External generator for the binary packages: the .deb and the .tar.gz, each made
# by the tool made for it.
set(CPACK_EXTERNAL_BUILT_PACKAGES)
if(NOT CPACK_TARVO_DEB_ARCHITECTURE)
  message(FATAL_ERROR "The packages need a Debian architecture, which dpkg (and for a cross build, dpkg-architecture of dpkg-dev) tells")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tarball.cmake)
