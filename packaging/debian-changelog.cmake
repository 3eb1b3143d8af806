# Writes CHANGELOG.md in Debian's changelog format, which a native package carries.
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=name -DVERSION=x.y.z
#         -DMAINTAINER="Name <address>" -P debian-changelog.cmake
# Each heading starts an entry (changelog.cmake), "- " starts an item and a line indented by two
# blanks continues it; the newest entry must be VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

# Debian wants the day of the week, which CMake cannot tell from a date: Zeller's congruence.
function(weekday year month day result)
  if(month LESS 3)
    math(EXPR month "${month} + 12")
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR h "(${day} + 13 * (${month} + 1) / 5 + ${year} + ${year} / 4 - ${year} / 100 \
               + ${year} / 400) % 7")
  set(names Sat Sun Mon Tue Wed Thu Fri)
  list(GET names ${h} name)
  set(${result} ${name} PARENT_SCOPE)
endfunction()

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(text "")
set(trailer "")
file(STRINGS "${INPUT}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^## " AND NOT line MATCHES "${CHANGELOG_HEADING}")
    message(FATAL_ERROR "${INPUT}: a heading without its date and time: ${line}")
  elseif(line MATCHES "${CHANGELOG_HEADING}")
    set(entry_version ${CMAKE_MATCH_1})
    if(text STREQUAL "" AND NOT entry_version STREQUAL VERSION)
      message(FATAL_ERROR "${INPUT}: the newest entry is ${entry_version}, the project ${VERSION}")
    endif()
    math(EXPR month "${CMAKE_MATCH_3}")  # no leading zero
    math(EXPR day "${CMAKE_MATCH_4}")
    weekday(${CMAKE_MATCH_2} ${month} ${day} dow)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    string(APPEND text "${trailer}${PACKAGE} (${entry_version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${dow}, ${CMAKE_MATCH_4} ${month_name} ${CMAKE_MATCH_2} \
${CMAKE_MATCH_5}:${CMAKE_MATCH_6}:00 +0000\n\n")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${INPUT}: no entry")
endif()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
file(WRITE "${OUTPUT}" "${text}${trailer}")
