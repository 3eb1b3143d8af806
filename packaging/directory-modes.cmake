# Included by deb.cmake and tarball.cmake on the files they have staged in
# CPACK_TEMPORARY_INSTALL_DIRECTORY. CMake creates the directories with the builder's umask, so a
# umask of 077 would ship directories, the top one included, that only root can enter.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN ITEMS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
