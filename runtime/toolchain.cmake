# The release presets' toolchain file: the toolchain of the release for the Debian architecture
# RELEASE_ARCHITECTURE (which release-cross takes from ARCHITECTURE in the environment), or, when
# it is not set, for this machine's. toolchain.sh says everything about it, and the build tree's
# `toolchain` file (RELEASE_TOOLCHAIN) keeps what it said, for the rest of the build and for the
# scripts that check the tree; every fact NAME is also TOOLCHAIN_<NAME> here.
if(NOT DEFINED RELEASE_TOOLCHAIN)
  # Not in a try_compile, which reads the file that the build's own configure wrote.
  set(RELEASE_TOOLCHAIN ${CMAKE_BINARY_DIR}/toolchain)
  if(DEFINED RELEASE_ARCHITECTURE)
    if(RELEASE_ARCHITECTURE STREQUAL "")
      execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/toolchain.sh architectures
        OUTPUT_VARIABLE known OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REPLACE "\n" ";" known "${known}")
      list(GET known -1 example)
      list(JOIN known " " known)
      message(FATAL_ERROR "Name the architecture to build the release for, one of ${known}: "
        "ARCHITECTURE=${example} cmake --workflow --preset release-cross, say\n"
        "(The errors that CMake prints after this one follow from it.)")
    endif()
    set(architecture --modify ARCHITECTURE=set:${RELEASE_ARCHITECTURE})
  else()
    set(architecture --unset=ARCHITECTURE)
  endif()
  # A tree without tests runs nothing of the target's, and needs no emulator.
  if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
    list(APPEND architecture --modify RELEASE_TESTS=set:OFF)
  else()
    list(APPEND architecture --unset=RELEASE_TESTS)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${architecture} sh ${CMAKE_CURRENT_LIST_DIR}/toolchain.sh facts
    OUTPUT_VARIABLE facts ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(STRIP "${error}" error)
    # A hint's command on a line of its own, which CMake does not wrap: it pastes as one.
    string(REGEX REPLACE "(needs [^:\n]*): " "\\1:\n  " error "${error}")
    # CMake goes on to enable the language without the compiler that this would have set.
    message(FATAL_ERROR "${error}\n(The errors that CMake prints after this one follow from it.)")
  endif()
  # Written only when it changes: what depends on the toolchain is made again only then.
  file(CONFIGURE OUTPUT ${RELEASE_TOOLCHAIN} CONTENT "${facts}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RELEASE_TOOLCHAIN)

file(STRINGS ${RELEASE_TOOLCHAIN} facts REGEX "^[a-z_]+=")
foreach(fact IN LISTS facts)
  string(REGEX MATCH "^([a-z_]+)=(.*)$" _ "${fact}")
  if(CMAKE_MATCH_1 STREQUAL "tool")
    continue()  # the tools' packages, which only change the file
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" name)
  set(TOOLCHAIN_${name} "${CMAKE_MATCH_2}")
endforeach()

if(TOOLCHAIN_CROSS)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${TOOLCHAIN_MACHINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOOLCHAIN_EMULATOR})
endif()
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_CXX})
# The binary tools of the target's own type, on this machine's architecture too.
foreach(tool IN ITEMS ar ranlib nm objcopy strip readelf objdump)
  string(TOUPPER ${tool} name)
  set(CMAKE_${name} ${TOOLCHAIN_${name}})
endforeach()
