# Writes the build-info file beside SHA256SUMS, as Debian's .buildinfo does: the binary packages'
# checksums, and every Debian package installed where they were made, at its exact version. The
# release is made in a Debian system of its own, whose packages these then are
# (packaging/release.sh); the same versions give the same bytes, and other bytes, built later, can
# be told apart by what changed.
#   build_info(OUTPUT PACKAGES...) with CPACK_* set as in cpack-config.cmake
function(build_info output)
  execute_process(
    COMMAND dpkg-query -W -f "\${db:Status-Abbrev} \${binary:Package} (= \${Version})\\n"
    OUTPUT_VARIABLE installed COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" installed "${installed}")
  # Installed, not only known to dpkg (a removed package's configuration stays, say).
  list(FILTER installed INCLUDE REGEX "^ii ")
  list(TRANSFORM installed REPLACE "^ii +" "")
  list(SORT installed)
  list(JOIN installed ",\n " versions)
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
