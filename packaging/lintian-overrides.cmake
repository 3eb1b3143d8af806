# Writes the .deb's lintian overrides from lintian-overrides: every override there, but that an
# override of spelling-error-in-binary, for a word that lintian reads in machine code, is kept
# only where the executables have that word, as the strings of 4 or more characters that lintian
# reads them for. Which words machine code happens to spell depends on the compiler and the
# architecture, and lintian reports an override that is not used. Comment lines go with the
# override after them.
#   cmake -DINPUT=lintian-overrides -DOUTPUT=out "-DEXECUTABLES=tarvo;hello" -P lintian-overrides.cmake
file(STRINGS ${INPUT} lines)
set(kept "")
set(comments "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    string(APPEND comments "${line}\n")
    continue()
  endif()
  if(line MATCHES "^[^:]+: spelling-error-in-binary ([A-Za-z]+) ")
    set(word ${CMAKE_MATCH_1})
    set(used FALSE)
    foreach(executable IN LISTS EXECUTABLES)
      file(STRINGS ${executable} found LENGTH_MINIMUM 4 REGEX "(^|[^A-Za-z])${word}([^A-Za-z]|$)")
      if(found)
        set(used TRUE)
      endif()
    endforeach()
    if(NOT used)
      set(comments "")
      continue()
    endif()
  endif()
  string(APPEND kept "${comments}${line}\n")
  set(comments "")
endforeach()
file(WRITE ${OUTPUT} "${kept}")
