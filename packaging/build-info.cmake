# Writes the build-info file beside SHA256SUMS, as Debian's .buildinfo does: the Debian packages,
# at their exact versions, that made the binary packages (the compiler, its libgcc, the linker
# and the binary tools that strip and edit the executables, the C library, the GCC source of the
# C++ runtime, CMake, dpkg, tar, gzip and xz), and the packages' checksums. The same versions
# give the same bytes; other bytes, built later, can then be told apart by what changed.
#   build_info(OUTPUT PACKAGES...) with CPACK_TARVO_* set as in cpack-config.cmake
function(build_info output)
  set(tools "${CPACK_TARVO_CXX_COMPILER}" "${CPACK_TARVO_LIBGCC}" "${CPACK_TARVO_OBJCOPY}"
    "${CPACK_TARVO_STRIP}" "${CMAKE_COMMAND}")
  foreach(tool IN ITEMS ld.lld dpkg-deb tar gzip xz)
    find_program(path_${tool} ${tool} NO_CACHE REQUIRED)
    list(APPEND tools "${path_${tool}}")
  endforeach()
  if(CPACK_TARVO_MUSL_LIB)
    list(APPEND tools "${CPACK_TARVO_MUSL_LIB}/libc.a" "${CPACK_TARVO_GCC_TARBALL}")
  endif()
  execute_process(COMMAND sh ${CPACK_TARVO_TOOLCHAIN_SH} owner ${tools}
    OUTPUT_VARIABLE owners OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" owners "${owners}")
  set(versions)
  foreach(owner IN LISTS owners)
    # FILE PACKAGE ARCHITECTURE VERSION SOURCE SOURCE_VERSION
    string(REPLACE " " ";" owner "${owner}")
    list(GET owner 1 package)
    list(GET owner 3 version)
    list(APPEND versions "${package} (= ${version})")
  endforeach()
  list(REMOVE_DUPLICATES versions)
  list(SORT versions)
  list(JOIN versions ",\n " versions)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  set(sums "")
  foreach(package IN LISTS ARGN)
    file(SHA256 "${package}" sum)
    file(SIZE "${package}" size)
    cmake_path(GET package FILENAME name)
    string(APPEND sums "\n ${sum} ${size} ${name}")
  endforeach()
  file(WRITE "${output}" "Format: 1.0
Source: ${CPACK_PACKAGE_NAME}
Version: ${CPACK_PACKAGE_VERSION}
Architecture: ${CPACK_TARVO_DEB_ARCHITECTURE}
Build-Architecture: ${build_architecture}
Checksums-Sha256:${sums}
Installed-Build-Depends:
 ${versions}
")
endfunction()
