# expected_writes(PROGRAM VARIABLE): the writes of PROGRAM (tarvo or hello) in tests/expected-output,
# as a list of their bytes as printf %b and C read them, hello's with {sum} for the sum; a read
# of standard input is left out.
function(expected_writes program variable)
  set(file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/expected-output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^${program}\t")
  list(TRANSFORM lines REPLACE "^${program}\t" "")
  list(REMOVE_ITEM lines "<")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# expected_lines(PROGRAM VARIABLE SUM): what PROGRAM writes, as the lines of a manual page's
# example (roff, without their line feeds, or the blanks before them, which a page says in
# words), the sum shown as SUM.
function(expected_lines program variable sum)
  expected_writes(${program} writes)
  list(JOIN writes "" text)
  string(REPLACE "{sum}" "${sum}" text "${text}")
  string(REGEX REPLACE "\\\\n$" "" text "${text}")
  string(REPLACE "\\n" "\n" text "${text}")
  string(REGEX REPLACE " +(\n|$)" "\\1" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
