# Writes what a static executable carries of other people's libraries: a notice for the packages'
# documentation, and the value of the .deb's Built-Using field. The libraries are those that the
# linker's maps say it took code from, mapped to Debian's source packages and versions on this
# machine, so the notice is always what was linked.
#   cmake -DMAPS="map;..." [-DRUNTIME_DIR=dir] -DNOTICE=out -DBUILT_USING=out -DPROJECT=name
#         -P linked-libraries.cmake
# RUNTIME_DIR is a runtime that runtime/build-libstdc++.sh built from Debian's gcc-12-source.

# What each library is and its licence: these are the only facts not read off the machine.
function(describe source what licence)
  if(source STREQUAL "musl")
    set(${what} "musl, the C library" PARENT_SCOPE)
    set(${licence} "MIT. Its copyright notices and licence, from Debian's musl package,\n  \
are at the end of this file." PARENT_SCOPE)
  elseif(source MATCHES "^gcc-[0-9]+$")
    set(${what} "libstdc++ and libgcc, the runtime libraries of GCC" PARENT_SCOPE)
    set(${licence} "GPL-3-or-later with the GCC Runtime Library Exception,\n  version 3.1, \
which lets a program compiled with GCC carry this code under\n  the program's own terms. On \
Debian systems the GPL's text is in\n  /usr/share/common-licenses/GPL-3." PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${source}: no licence is known for this source package; add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endfunction()

find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
  message(FATAL_ERROR "dpkg-query is needed to tell which packages a static executable contains")
endif()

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

set(sources)
set(configuration "")
foreach(library IN LISTS linked)
  if(RUNTIME_DIR AND library MATCHES "^${RUNTIME_DIR}/")
    if(library MATCHES "/dl-find-object\\.o$")
      continue()  # the project's own
    endif()
    # Built here from Debian's GCC source.
    set(package gcc-12-source)
    file(READ "${RUNTIME_DIR}/configuration" configuration)
    string(STRIP "${configuration}" configuration)
    string(REPLACE " " "\n    " configuration "${configuration}")
  else()
    file(REAL_PATH "${library}" library)
    execute_process(COMMAND ${DPKG_QUERY} -S "${library}"
      OUTPUT_VARIABLE owner RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)(:[^:]+)?: ")
      message(FATAL_ERROR "${library}: no installed package owns it")
    endif()
    set(package ${CMAKE_MATCH_1})
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -W [[-f=${source:Package}=${source:Version}]] ${package}
    OUTPUT_VARIABLE source RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${library}: dpkg-query cannot tell the source of ${package}")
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
set(appendix "")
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
  if(source MATCHES "^gcc-[0-9]+$" AND configuration)
    string(APPEND notice "  libstdc++ was built from it by runtime/build-libstdc++.sh, configured with
    ${configuration}
")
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
