# Run by cpack's External generator for the binary packages: the .deb and the .tar.gz, each made
# by the tool made for it.
set(CPACK_EXTERNAL_BUILT_PACKAGES)
include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tarball.cmake)
