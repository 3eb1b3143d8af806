# Writes what a static executable carries of other people's libraries: a notice for the packages'
# documentation, and the value of the .deb's Built-Using field. The libraries are those that the
# linker's maps say it took code from, mapped to Debian's source packages and versions on this
# machine, so the notice is always what was linked.
#   cmake -DMAPS="map;..." -DTOOLCHAIN_SH=runtime/toolchain.sh [-DRUNTIME_DIR=dir
#         -DGCC_TARBALL=file] -DNOTICE=out -DBUILT_USING=out -DPROJECT=name -P linked-libraries.cmake
# RUNTIME_DIR is a runtime that runtime/build-libstdc++.sh built from GCC_TARBALL.

# What each library is and its licence: these are the only facts not read off the machine.
function(describe source what licence)
  if(source STREQUAL "musl")
    set(${what} "musl, the C library" PARENT_SCOPE)
    set(${licence} "MIT. Its copyright notices and licence, from Debian's musl package,\n  \
are at the end of this file." PARENT_SCOPE)
  elseif(source MATCHES "^gcc-[0-9]+(-cross)?$")
    # A cross compiler's libgcc comes from Debian's cross toolchain, built from the same GCC.
    if(source MATCHES "-cross$")
      set(${what} "libgcc, the runtime library of GCC, as Debian's cross compiler has it" PARENT_SCOPE)
    elseif(cross_libgcc)
      set(${what} "libstdc++, the C++ runtime library of GCC" PARENT_SCOPE)
    else()
      set(${what} "libstdc++ and libgcc, the runtime libraries of GCC" PARENT_SCOPE)
    endif()
    set(${licence} "GPL-3-or-later with the GCC Runtime Library Exception,\n  version 3.1, \
which lets a program compiled with GCC carry this code under\n  the program's own terms. On \
Debian systems the GPL's text is in\n  /usr/share/common-licenses/GPL-3." PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${source}: no licence is known for this source package; add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endfunction()

# Every archive and object that the linker took code from, by its absolute path; the build's own
# objects have relative ones.
set(linked)
foreach(map IN LISTS MAPS)
  file(STRINGS "${map}" lines REGEX " /[^ ]+\\.[ao][(:]")
  foreach(line IN LISTS lines)
    if(line MATCHES " (/[^ (:]+\\.[ao])[(:]")
      list(APPEND linked "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES linked)
if(NOT linked)
  message(FATAL_ERROR "no library in ${MAPS}")
endif()

# The runtime built here counts as the GCC source it was built from.
set(files)
set(options "")
set(patches "")
foreach(library IN LISTS linked)
  # By its text: a folder's name is no regular expression (a snapshot's has a +).
  set(in_runtime -1)
  if(RUNTIME_DIR)
    string(FIND "${library}" "${RUNTIME_DIR}/" in_runtime)
  endif()
  if(in_runtime EQUAL 0)
    if(library MATCHES "/dl-find-object\\.o$")
      continue()  # the project's own
    endif()
    list(APPEND files "${GCC_TARBALL}")
    file(STRINGS "${RUNTIME_DIR}/configuration" configuration)
    list(POP_FRONT configuration options)
    string(REPLACE " " "\n    " options "${options}")
    set(patches "${configuration}")
  else()
    list(APPEND files "${library}")
  endif()
endforeach()
list(REMOVE_DUPLICATES files)
execute_process(COMMAND sh ${TOOLCHAIN_SH} owner ${files}
  OUTPUT_VARIABLE owners OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" owners "${owners}")
set(sources)
set(runtime_source "")
foreach(owner IN LISTS owners)
  # FILE PACKAGE ARCHITECTURE VERSION SOURCE SOURCE_VERSION
  string(REPLACE " " ";" owner "${owner}")
  list(GET owner 0 file)
  list(GET owner 4 source)
  list(GET owner 5 version)
  list(APPEND sources "${source} ${version}")
  if(file STREQUAL GCC_TARBALL)
    set(runtime_source "${source}")
  endif()
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
set(cross_libgcc OFF)
if(sources MATCHES "gcc-[0-9]+-cross ")
  set(cross_libgcc ON)
endif()

set(built_using)
set(notice "tarvo and hello, as built by the release preset, are static executables:
besides their own code, under the Expat (MIT) licence in the file copyright
beside this one, they contain parts of these libraries.
")
set(appendix "")
foreach(entry IN LISTS sources)
  string(REGEX MATCH "^([^ ]+) (.+)$" _ "${entry}")
  set(source ${CMAKE_MATCH_1})
  set(version ${CMAKE_MATCH_2})
  describe(${source} what licence)
  list(APPEND built_using "${source} (= ${version})")
  string(APPEND notice "
${source} ${version}: ${what}
  Licence: ${licence}
  Source: Debian's source package ${source}, version ${version}
  (apt-get source ${source}=${version}).
")
  if(source STREQUAL runtime_source AND options)
    string(APPEND notice "  libstdc++ was built from it by runtime/build-libstdc++.sh, configured with
    ${options}
")
    foreach(patch IN LISTS patches)
      string(REGEX REPLACE "^([^ ]+): " "\\1:\n    " patch "${patch}")
      string(APPEND notice "  and changed by ${patch}
")
    endforeach()
  endif()
  if(source STREQUAL "musl")
    file(READ /usr/share/doc/musl/copyright appendix)
    set(appendix "\nmusl's copyright notices and licence:\n\n${appendix}")
  endif()
endforeach()
string(APPEND notice "
To link tarvo and hello with another version of these libraries, build them
again from the source of ${PROJECT} (its source release, or a clone of its
repository) with its release preset: cmake --workflow --preset release. The
Expat licence allows this.
${appendix}")
list(JOIN built_using ", " built_using)
file(WRITE "${NOTICE}" "${notice}")
file(WRITE "${BUILT_USING}" "${built_using}\n")
