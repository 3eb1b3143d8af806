# Writes the build-info file beside SHA256SUMS, as Debian's .buildinfo does: the Debian packages,
# at their exact versions, that made the binary packages (the compiler, its libgcc, the linker
# and binary tools, the C library, the GCC source of the C++ runtime, CMake, dpkg, tar, gzip and
# xz), and the packages' checksums. The same versions give the same bytes; other bytes, built
# later, can then be told apart by what changed.
#   build_info(OUTPUT PACKAGES...) with CPACK_TARVO_* set as in cpack-config.cmake
function(build_info output)
  set(tools "${CPACK_TARVO_CXX_COMPILER}" "${CPACK_TARVO_LIBGCC}" "${CPACK_TARVO_OBJCOPY}"
    "${CMAKE_COMMAND}")
  foreach(tool IN ITEMS ld.lld dpkg-deb tar gzip xz)
    find_program(path_${tool} ${tool} NO_CACHE REQUIRED)
    list(APPEND tools "${path_${tool}}")
  endforeach()
  if(CPACK_TARVO_RUNTIME_TARGET)
    list(APPEND tools /usr/lib/${CPACK_TARVO_RUNTIME_TARGET}/libc.a
      /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz)
  endif()
  set(packages)
  foreach(tool IN LISTS tools)
    file(REAL_PATH "${tool}" tool)
    # dpkg knows some of them by their names before /bin moved to /usr/bin.
    string(REGEX REPLACE "^/usr(/s?bin/)" "\\1" merged "${tool}")
    execute_process(COMMAND dpkg-query -S "${tool}" OUTPUT_VARIABLE owners
      RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT result EQUAL 0)
      execute_process(COMMAND dpkg-query -S "${merged}" OUTPUT_VARIABLE owners
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    string(REGEX REPLACE ": /.*" "" owners "${owners}")
    string(REPLACE ", " ";" owners "${owners}")
    list(APPEND packages ${owners})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  execute_process(COMMAND dpkg-query -W "-f=\${binary:Package} (= \${Version})\\n" ${packages}
    OUTPUT_VARIABLE versions OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" versions "${versions}")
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
