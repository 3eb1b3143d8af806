# Makes the source release, run by cpack's External generator for CPackSourceConfig.cmake: every
# file that git tracks in the commit checked out, under one top folder; then the build-info file
# (build-info.cmake) and SHA256SUMS over them and the binary packages, which must be made first.
set(name "${CPACK_SOURCE_PACKAGE_FILE_NAME}")
set(source "${CPACK_TARVO_SOURCE_DIR}")
set(out "${CPACK_TARVO_BINARY_DIR}")

# Only from a checkout of this project: inside another repository, git would pack that one. A
# copy without git, such as the source release itself, is already the source release.
execute_process(COMMAND git -C "${source}" rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0 AND EXISTS "${source}/.git")
  message(FATAL_ERROR "${source} is a git checkout that git does not read: ${error}")
endif()
if(result EQUAL 0)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source}" source)
endif()
set(binaries ${CPACK_TARVO_DEB} ${CPACK_TARVO_TARBALL}.tar.gz)
foreach(package IN LISTS binaries)
  if(NOT EXISTS "${out}/${package}")
    message(FATAL_ERROR "SHA256SUMS needs ${out}/${package}: make the binary packages first")
  endif()
endforeach()
set(sources)
if(result EQUAL 0 AND top STREQUAL source)
  # git archive's bytes depend on the commit and on the builder's git settings: its time stamps
  # are the commit's, but its line ends, modes, compressor and the files it leaves out follow the
  # configuration and the attributes of the system, the user and the repository. So it runs in
  # a repository of its own that borrows the commit's objects, with no attributes but the
  # commit's own .gitattributes, and these settings before any the builder has.
  execute_process(COMMAND git -C "${source}" rev-parse HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND git -C "${source}" rev-parse --path-format=absolute --git-path objects
    OUTPUT_VARIABLE objects OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(bare "${CPACK_TOPLEVEL_DIRECTORY}/archive.git")
  file(REMOVE_RECURSE "${bare}")
  execute_process(COMMAND git init -q --bare --template= "${bare}" COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${bare}/objects/info/alternates" "${objects}\n")
  set(tar "${CPACK_TOPLEVEL_DIRECTORY}/${name}.tar")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env GIT_ATTR_NOSYSTEM=1 GIT_CONFIG_NOSYSTEM=1
            git -C "${bare}" -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022
            -c core.attributesFile=/dev/null
            archive --format=tar --prefix=${name}/ --output=${tar} ${commit}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${bare}")
  # The version, which a build of the source release without git reads (packaging/version.sh),
  # as git archive writes its files: root's, of the commit's time.
  execute_process(COMMAND git -C "${source}" log -1 --format=%ct ${commit}
    OUTPUT_VARIABLE committed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(stage "${CPACK_TOPLEVEL_DIRECTORY}/version")
  file(REMOVE_RECURSE "${stage}")
  file(WRITE "${stage}/${name}/VERSION" "${CPACK_PACKAGE_VERSION}\n${CPACK_TARVO_PACKAGE_TIME}\n")
  file(STRINGS "${stage}/${name}/VERSION" lines)
  list(JOIN lines "\n" lines)
  file(WRITE "${stage}/${name}/VERSION" "${lines}\n")
  execute_process(
    COMMAND tar --append --file=${tar} --directory=${stage} --format=ustar --owner=0 --group=0
            --numeric-owner --mode=0644 --mtime=@${committed} ${name}/VERSION
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -cn "${tar}" OUTPUT_FILE "${out}/${name}.tar.gz" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tar}")
  file(REMOVE_RECURSE "${stage}")
  set(sources ${name}.tar.gz)
else()
  message(STATUS "${source} is not a git checkout of its own: no source release, and SHA256SUMS lists the binary packages and the build-info file")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/build-info.cmake)
set(info ${CPACK_TARVO_BUILDINFO})
list(TRANSFORM binaries PREPEND "${out}/" OUTPUT_VARIABLE paths)
build_info("${out}/${info}" ${paths})

set(sums "")
foreach(package IN LISTS binaries sources ITEMS ${info})
  file(SHA256 "${out}/${package}" sum)
  string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE "${out}/SHA256SUMS" "${sums}")
message(STATUS "${out}/SHA256SUMS generated")
