# Makes the .deb with Debian's own dpkg-deb, run by cpack's External generator through
# binary-packages.cmake: the installed files, the lintian override, and a control file with the
# fields that CPack cannot write.
set(root "${CPACK_TOPLEVEL_DIRECTORY}/deb")
file(REMOVE_RECURSE "${root}")

foreach(component IN ITEMS Unspecified debian)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
            ${CMAKE_COMMAND} --install ${CPACK_TARVO_BINARY_DIR} --prefix /usr --strip
            --component ${component}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(MAKE_DIRECTORY "${root}/DEBIAN")
set(CPACK_TEMPORARY_INSTALL_DIRECTORY "${root}")
include(${CMAKE_CURRENT_LIST_DIR}/directory-modes.cmake)

# Installed-Size is in KiB as dpkg-gencontrol counts it: a file's size rounded up to whole KiB,
# and one KiB for each directory, the top one included. The control files do not count.
file(GLOB_RECURSE paths LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
list(FILTER paths EXCLUDE REGEX "^DEBIAN(/|$)")
list(SORT paths)
set(kib 1)
set(md5sums "")
foreach(path IN LISTS paths)
  if(IS_DIRECTORY "${root}/${path}")
    math(EXPR kib "${kib} + 1")
    continue()
  endif()
  file(SIZE "${root}/${path}" size)
  math(EXPR kib "${kib} + (${size} + 1023) / 1024")
  file(MD5 "${root}/${path}" md5)
  string(APPEND md5sums "${md5}  ${path}\n")
endforeach()

set(architecture ${CPACK_TARVO_DEB_ARCHITECTURE})
string(REGEX REPLACE "\n" "\n " description "${CPACK_PACKAGE_DESCRIPTION}")
set(control "Package: ${CPACK_PACKAGE_NAME}
Version: ${CPACK_PACKAGE_VERSION}
Architecture: ${architecture}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${kib}
Section: utils
Priority: optional
Multi-Arch: foreign
")
# Debian's hello and hello-traditional ship /usr/bin/hello and its manual page too. Conflicts
# lets apt show the choice before anything changes; Replaces would let dpkg overwrite their files.
string(APPEND control "Conflicts: hello, hello-traditional\n")
if(CPACK_TARVO_BUILT_USING)
  file(STRINGS "${CPACK_TARVO_BUILT_USING}" built_using)
  string(APPEND control "Built-Using: ${built_using}\n")
endif()
string(APPEND control "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n ${description}\n")

file(WRITE "${root}/DEBIAN/control" "${control}")
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
foreach(name IN ITEMS control md5sums)
  file(CHMOD "${root}/DEBIAN/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# dpkg-deb sorts the files and takes its own time stamps from SOURCE_DATE_EPOCH, but keeps older
# ones, such as a source file's time in this clone: every file gets the release's time. One
# compressor thread, because xz splits its output into blocks by thread, and a machine with other
# cores would give other bytes.
execute_process(COMMAND find "${root}" -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
set(deb "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_TARVO_DEB}")
execute_process(
  COMMAND dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "${root}" "${deb}"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${deb}")
