# The releases, from packaging/changelog (Debian's format), newest first:
#
#   kwomp (1.1.0) unstable; urgency=medium
#
#     * One change, said for players,
#       continued on lines of its own.
#
#    -- The Kwomp developers <kwomp@example.org>  Thu, 31 Dec 2026 12:00:00 +0000
#
# The project's version (project() in the top CMakeLists.txt) is the one
# place the version is stated: the changelog's newest entry must be that
# version, and the package (cmake/Package.cmake), `kwomp --version` and the
# AppStream metadata's releases follow from them. Sets
#
#   KWOMP_APPSTREAM_RELEASES  the metadata's <release> elements: one per
#                             entry, with its date and its items as the notes
#   KWOMP_RELEASE_EPOCH       the newest entry's sign-off time, in seconds
#                             since 1970 (what a package from sources outside
#                             version control dates its files by)

set(kwomp_changelog_source ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kwomp_changelog_source})

# NOTE: a CMake list splits at ; and groups at [ ], which the notes may hold:
# they travel as markers and come back when the XML is written.
file(READ ${kwomp_changelog_source} kwomp_text)
string(REPLACE ";" "@kwomp_semicolon@" kwomp_text "${kwomp_text}")
string(REPLACE "[" "@kwomp_open@" kwomp_text "${kwomp_text}")
string(REPLACE "]" "@kwomp_close@" kwomp_text "${kwomp_text}")
string(REPLACE "\n" ";" kwomp_lines "${kwomp_text}")

# An item's text as XML character data.
function(kwomp_release_note out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "@kwomp_semicolon@" ";" text "${text}")
  string(REPLACE "@kwomp_open@" "[" text "${text}")
  string(REPLACE "@kwomp_close@" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Seconds since 1970-01-01 00:00 UTC of a date and time with its offset from
# UTC (sign, hours, minutes), by the proleptic Gregorian calendar.
function(kwomp_epoch_seconds out year month day hour minute second sign offset_hours offset_minutes)
  foreach(part year month day hour minute second offset_hours offset_minutes)
    string(REGEX REPLACE "^0+([0-9])" "\\1" ${part} "${${part}}")
  endforeach()
  # Days from 1970-01-01 to the date (the count of days from civil dates).
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  if(month GREATER 2)
    math(EXPR shifted_month "${month} - 3")
  else()
    math(EXPR shifted_month "${month} + 9")
  endif()
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR seconds "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second}")
  math(EXPR offset "${offset_hours} * 3600 + ${offset_minutes} * 60")
  if(sign STREQUAL "+")
    math(EXPR seconds "${seconds} - ${offset}")
  else()
    math(EXPR seconds "${seconds} + ${offset}")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

set(kwomp_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(KWOMP_APPSTREAM_RELEASES "")
set(kwomp_versions "")
set(kwomp_version "")    # the entry being read
set(kwomp_items "")      # its <li> elements so far
set(kwomp_item "")       # the item being read
set(kwomp_line_number 0)
foreach(kwomp_line IN LISTS kwomp_lines)
  math(EXPR kwomp_line_number "${kwomp_line_number} + 1")
  if(kwomp_line MATCHES "^kwomp \\(([^)]+)\\) [a-z]+@kwomp_semicolon@ urgency=[a-z]+$")
    if(NOT kwomp_version STREQUAL "")
      message(FATAL_ERROR "packaging/changelog:${kwomp_line_number}: the entry for ${kwomp_version} has no sign-off line")
    endif()
    set(kwomp_version "${CMAKE_MATCH_1}")
    if(DEFINED kwomp_previous AND NOT kwomp_previous VERSION_GREATER kwomp_version)
      message(FATAL_ERROR "packaging/changelog:${kwomp_line_number}: ${kwomp_version} follows ${kwomp_previous}: "
        "the newest entry comes first")
    endif()
    set(kwomp_previous "${kwomp_version}")
    list(APPEND kwomp_versions "${kwomp_version}")
  elseif(kwomp_line MATCHES "^  \\* (.+)$" AND NOT kwomp_version STREQUAL "")
    if(NOT kwomp_item STREQUAL "")
      string(APPEND kwomp_items "          <li>${kwomp_item}</li>\n")
    endif()
    kwomp_release_note(kwomp_item "${CMAKE_MATCH_1}")
  elseif(kwomp_line MATCHES "^    ([^ ].*)$" AND NOT kwomp_item STREQUAL "")
    kwomp_release_note(kwomp_more "${CMAKE_MATCH_1}")
    string(APPEND kwomp_item " ${kwomp_more}")
  elseif(kwomp_line MATCHES "^ -- .+ <.+>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$"
         AND NOT kwomp_item STREQUAL "")
    set(kwomp_day "${CMAKE_MATCH_1}")
    set(kwomp_month_name "${CMAKE_MATCH_2}")
    set(kwomp_year "${CMAKE_MATCH_3}")
    set(kwomp_clock "${CMAKE_MATCH_4};${CMAKE_MATCH_5};${CMAKE_MATCH_6};${CMAKE_MATCH_7};${CMAKE_MATCH_8};${CMAKE_MATCH_9}")
    list(FIND kwomp_months "${kwomp_month_name}" kwomp_month)
    if(kwomp_month LESS 0)
      message(FATAL_ERROR "packaging/changelog:${kwomp_line_number}: no month ${kwomp_month_name}")
    endif()
    math(EXPR kwomp_month "${kwomp_month} + 1")
    string(REGEX REPLACE "^([0-9])$" "0\\1" kwomp_month "${kwomp_month}")
    string(REGEX REPLACE "^([0-9])$" "0\\1" kwomp_day "${kwomp_day}")
    set(kwomp_date "${kwomp_year}-${kwomp_month}-${kwomp_day}")
    if(NOT DEFINED KWOMP_RELEASE_EPOCH)
      kwomp_epoch_seconds(KWOMP_RELEASE_EPOCH ${kwomp_year} ${kwomp_month} ${kwomp_day} ${kwomp_clock})
    endif()
    string(APPEND kwomp_items "          <li>${kwomp_item}</li>\n")
    string(APPEND KWOMP_APPSTREAM_RELEASES
      "    <release version=\"${kwomp_version}\" date=\"${kwomp_date}\">\n"
      "      <description>\n"
      "        <ul>\n"
      "${kwomp_items}"
      "        </ul>\n"
      "      </description>\n"
      "    </release>\n")
    set(kwomp_version "")
    set(kwomp_items "")
    set(kwomp_item "")
  elseif(NOT kwomp_line STREQUAL "")
    message(FATAL_ERROR "packaging/changelog:${kwomp_line_number}: not an entry's title, item or dated sign-off line: ${kwomp_line}")
  endif()
endforeach()
if(NOT kwomp_version STREQUAL "")
  message(FATAL_ERROR "packaging/changelog: the entry for ${kwomp_version} has no items or no sign-off line")
endif()
string(REGEX REPLACE "\n$" "" KWOMP_APPSTREAM_RELEASES "${KWOMP_APPSTREAM_RELEASES}")

list(GET kwomp_versions 0 kwomp_newest)
if(NOT kwomp_newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is ${kwomp_newest}, the project's version is "
    "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} that says what changed")
endif()
