# Writes CHANGELOG.md in Debian's changelog format, which a native package carries.
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=name -DVERSION=x.y.z
#         -DMAINTAINER="Name <address>" -DSNAPSHOT_TIME=SECONDS -P debian-changelog.cmake
# Each heading starts an entry (changelog.cmake), "- " starts an item and a line indented by two
# blanks continues it; the newest entry must be VERSION, or VERSION a snapshot after it
# (packaging/version.sh: NEWEST+gitN.COMMIT), which gets an entry of its own first, of its
# time, SNAPSHOT_TIME.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(text "")
set(trailer "")
file(STRINGS "${INPUT}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^## " AND NOT line MATCHES "${CHANGELOG_HEADING}")
    message(FATAL_ERROR "${INPUT}: a heading without its date and time: ${line}")
  elseif(line MATCHES "${CHANGELOG_HEADING}")
    set(entry_version ${CMAKE_MATCH_1})
    changelog_date("${CMAKE_MATCH_2} ${CMAKE_MATCH_3}" -R date)
    if(text STREQUAL "" AND NOT entry_version STREQUAL VERSION)
      if(NOT VERSION MATCHES "^${entry_version}\\+git([0-9]+)\\.([0-9a-f]+)$")
        message(FATAL_ERROR "${INPUT}: the newest entry is ${entry_version}, the project ${VERSION}")
      endif()
      set(commits ${CMAKE_MATCH_1})
      set(commit ${CMAKE_MATCH_2})
      changelog_date("@${SNAPSHOT_TIME}" -R snapshot_date)
      string(APPEND text "${PACKAGE} (${VERSION}) unstable; urgency=medium\n\n"
        "  * A snapshot: commit ${commit}, ${commits} commits after ${entry_version}.\n\n"
        " -- ${MAINTAINER}  ${snapshot_date}\n\n")
    endif()
    string(APPEND text "${trailer}${PACKAGE} (${entry_version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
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
