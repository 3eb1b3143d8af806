# Writes what a static executable carries of other people's libraries: a notice for the packages'
# documentation, and the value of the .deb's Built-Using field. The libraries' files are mapped to
# Debian's source packages and versions on this machine, so the notice is always what was linked.
#   cmake -DLIBRARIES="file;..." -DNOTICE=out -DBUILT_USING=out -DPROJECT=name -P linked-libraries.cmake

# What each library is and its licence: these are the only facts not read off the machine.
function(describe source what licence)
  if(source STREQUAL "glibc")
    set(${what} "the GNU C Library" PARENT_SCOPE)
    set(${licence} "LGPL-2.1-or-later. On Debian systems its text is in\n  \
/usr/share/common-licenses/LGPL-2.1; the binary .tar.gz and a plain install\n  \
carry it beside this file, as LGPL-2.1." PARENT_SCOPE)
  elseif(source MATCHES "^gcc-[0-9]+$")
    set(${what} "libstdc++ and libgcc, the runtime libraries of GCC" PARENT_SCOPE)
    set(${licence} "GPL-3-or-later with the GCC Runtime Library Exception,\n  version 3.1, \
which lets a program compiled with GCC carry this code under\n  the program's own terms." PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${source}: no licence is known for this source package; add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endfunction()

find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
  message(FATAL_ERROR "dpkg-query is needed to tell which packages a static executable contains")
endif()

set(sources)
foreach(library IN LISTS LIBRARIES)
  file(REAL_PATH "${library}" library)
  execute_process(COMMAND ${DPKG_QUERY} -S "${library}"
    OUTPUT_VARIABLE owner RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)(:[^:]+)?: ")
    message(FATAL_ERROR "${library}: no installed package owns it")
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -W [[-f=${source:Package}=${source:Version}]] ${CMAKE_MATCH_1}
    OUTPUT_VARIABLE source RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${library}: dpkg-query cannot tell the source of ${CMAKE_MATCH_1}")
  endif()
  list(APPEND sources "${source}")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(built_using)
set(notice "tarvo and hello, as built by the release preset, are static executables:
besides their own code, under the Expat (MIT) licence in the file copyright
beside this one, they contain parts of these libraries.
")
foreach(entry IN LISTS sources)
  string(REGEX MATCH "^([^=]+)=(.+)$" _ "${entry}")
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
endforeach()
string(APPEND notice "
To link tarvo and hello with another version of these libraries, build them
again from the source of ${PROJECT} (its source release, or a clone of its
repository) with its release preset: cmake --workflow --preset release. The
Expat licence allows this.
")
list(JOIN built_using ", " built_using)
file(WRITE "${NOTICE}" "${notice}")
file(WRITE "${BUILT_USING}" "${built_using}\n")
