# Read by cpack itself, for each package it makes.

# Time stamps in the packages come from SOURCE_DATE_EPOCH. When the builder has not set it, the
# last commit's time is used, so that one commit always gives the same packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C "${CPACK_TARVO_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result
    ERROR_QUIET)
  if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  else()
    message(WARNING "not a git checkout and no SOURCE_DATE_EPOCH: the packages carry today's time")
  endif()
endif()

# The .deb is made of everything plus the lintian overrides, which stay out of the .tar.gz and
# of a plain install.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
