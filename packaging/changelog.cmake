# What CHANGELOG.md's headings say. Each entry starts with "## VERSION (YYYY-MM-DD HH:MM UTC)".
set(CHANGELOG_HEADING
  "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]) ([0-9][0-9]):([0-9][0-9]) UTC\\)$")

# The newest entry's time in seconds since 1970, for SOURCE_DATE_EPOCH: every copy of the source
# carries it, unlike a commit's time. A heading without a time is an error.
function(changelog_release_time file result)
  file(STRINGS "${file}" headings REGEX "^## ")
  list(GET headings 0 newest)
  if(NOT newest MATCHES "${CHANGELOG_HEADING}")
    message(FATAL_ERROR "${file}: the newest heading has no date and time: ${newest}")
  endif()
  # Days since 1970-01-01 of a date, after Howard Hinnant's days_from_civil.
  math(EXPR year "${CMAKE_MATCH_2}")
  math(EXPR month "${CMAKE_MATCH_3}")
  math(EXPR day "${CMAKE_MATCH_4}")
  math(EXPR hour "${CMAKE_MATCH_5}")
  math(EXPR minute "${CMAKE_MATCH_6}")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR seconds "((${era} * 146097 + ${day_of_era} - 719468) * 24 + ${hour}) * 3600 + ${minute} * 60")
  set(${result} ${seconds} PARENT_SCOPE)
endfunction()
