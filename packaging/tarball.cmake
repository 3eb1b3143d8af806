# Makes the binary .tar.gz with GNU tar and gzip, run by cpack's External generator through
# binary-packages.cmake: a plain install under one top folder, whose entries do not tell who
# built it, where or when. Every entry, the top folder's included, is owned by root (0/0), in
# name order, without group or other write permission, and carries the release's time; gzip
# records no name or time. So it unpacks as root's, and its bytes are the same whoever builds it
# on whichever filesystem.
set(name "${CPACK_TARVO_TARBALL}")
set(stage "${CPACK_TOPLEVEL_DIRECTORY}/tgz")
file(REMOVE_RECURSE "${stage}")
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${CPACK_TARVO_BINARY_DIR} --prefix "${stage}/${name}" --strip
          --component Unspecified
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_TEMPORARY_INSTALL_DIRECTORY "${stage}/${name}")
include(${CMAKE_CURRENT_LIST_DIR}/directory-modes.cmake)

set(tarball "${CPACK_TOPLEVEL_DIRECTORY}/${name}.tar.gz")
execute_process(
  COMMAND tar --create --file=- --directory=${stage} --format=gnu --sort=name --owner=0
          --group=0 --numeric-owner --mode=go-w --mtime=@$ENV{SOURCE_DATE_EPOCH} ${name}
  COMMAND gzip -9 --no-name
  OUTPUT_FILE "${tarball}"
  COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${tarball}")
