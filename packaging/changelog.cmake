# What CHANGELOG.md's headings say. Each entry starts with "## VERSION (YYYY-MM-DD HH:MM UTC)".
# Dates are GNU date's to work out, as check.sh's are.
set(CHANGELOG_HEADING "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ([0-9][0-9]:[0-9][0-9]) UTC\\)$")

# changelog_newest(FILE DATE SECONDS): the newest entry's date (YYYY-MM-DD), and its time in
# seconds since 1970, for SOURCE_DATE_EPOCH: every copy of the source carries it, unlike a
# commit's time. A heading without a time is an error.
function(changelog_newest file date seconds)
  file(STRINGS "${file}" headings REGEX "^## ")
  list(GET headings 0 newest)
  if(NOT newest MATCHES "${CHANGELOG_HEADING}")
    message(FATAL_ERROR "${file}: the newest heading has no date and time: ${newest}")
  endif()
  set(${date} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  changelog_date("${CMAKE_MATCH_2} ${CMAKE_MATCH_3}" +%s result)
  set(${seconds} "${result}" PARENT_SCOPE)
endfunction()

# changelog_date(WHEN FORMAT RESULT): WHEN, a UTC date and time or @SECONDS, in GNU date's FORMAT.
function(changelog_date when format result)
  if(NOT when MATCHES "^@")
    string(APPEND when " UTC")
  endif()
  execute_process(COMMAND date -u -d "${when}" "${format}"
    OUTPUT_VARIABLE formatted OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${result} "${formatted}" PARENT_SCOPE)
endfunction()
