# Makes the source release, run by cpack's External generator for CPackSourceConfig.cmake: every
# file that git tracks in the commit checked out, under one top folder; then SHA256SUMS over it
# and the binary packages, which must be made first.
set(name "${CPACK_SOURCE_PACKAGE_FILE_NAME}")
set(source "${CPACK_TARVO_SOURCE_DIR}")
set(out "${CPACK_TARVO_BINARY_DIR}")

# Only from a checkout of this project: inside another repository, git would pack that one. A
# copy without git, such as the source release itself, is already the source release.
execute_process(COMMAND git -C "${source}" rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
if(result EQUAL 0)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source}" source)
endif()
set(packages "${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_*.deb" "${name}-Linux.tar.gz")
if(result EQUAL 0 AND top STREQUAL source)
  # git archive's bytes depend on the commit alone: its time stamps are the commit's.
  execute_process(
    COMMAND git -C "${source}" archive --format=tar.gz --prefix=${name}/
            --output=${out}/${name}.tar.gz HEAD
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND packages ${name}.tar.gz)
else()
  message(STATUS "${source} is not a git checkout of its own: no source release, and SHA256SUMS lists the binary packages")
endif()

set(sums "")
foreach(pattern IN LISTS packages)
  file(GLOB package RELATIVE "${out}" "${out}/${pattern}")
  list(LENGTH package count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "SHA256SUMS needs one ${pattern} in ${out}: make the binary packages first")
  endif()
  file(SHA256 "${out}/${package}" sum)
  string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE "${out}/SHA256SUMS" "${sums}")
message(STATUS "${out}/SHA256SUMS generated")
