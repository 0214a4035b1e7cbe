# Installing the game as a desktop installs any game (cmake --install, and
# the Debian package of cmake/Package.cmake):
#
#   LIBEXECDIR/kwomp/kwomp            the game
#   LIBEXECDIR/kwomp/HTCSensorSDK.so  its sensor library, which the game
#                                     looks for in its own folder
#   LIBEXECDIR/kwomp/kwomp-wayland.so its Wayland backend, which the game
#                                     loads from its own folder on Wayland
#   GAMESDIR/kwomp                    the command: a relative link to the
#                                     game (the game's folder comes from
#                                     /proc/self/exe, which resolves links)
#   DATADIR/applications/APPID.desktop
#   DATADIR/metainfo/APPID.metainfo.xml   what software centres show
#   DATADIR/icons/hicolor/NxN/apps/kwomp.png   16 to 48: from the icon's 32-bit
#                                     images; 64 to 256: res/kwomp-N.png
#   DATADIR/icons/hicolor/scalable/apps/kwomp.svg   res/kwomp.svg
#   MANDIR/man6/kwomp.6.gz
#   DOCDIR/                           README.md, LICENSE, copyright, changelog.gz
#
# The link, the desktop entry and the manual page name installed paths, so
# they are made when installing, for the prefix being installed into
# (cmake --install --prefix, or CPack's packaging prefix), never for the
# prefix the build was configured with.
include(GNUInstallDirs)

# KWOMP_APP_ID (set in the top CMakeLists.txt, before the platform, whose
# Wayland windows carry it) names the desktop entry and the AppStream
# metadata. The command and the icon keep the name kwomp; on X11 docks match
# the window by the entry's StartupWMClass.

set(KWOMP_INSTALL_GAMESDIR "games" CACHE STRING
  "Folder of the kwomp command, under the installation prefix unless absolute")
# The game's private folder. Under libexec, not lib: nothing in it is a
# library for other programs, so the loader's cache never needs to know it.
set(KWOMP_INSTALL_PROGRAMDIR "${CMAKE_INSTALL_LIBEXECDIR}/kwomp")
# The icon theme's sizes: those of the icon file's images, made from it at
# build time, and the larger ones the desktop and software centres draw
# (Phosh's grid at scale 2 about 128, catalogs 64 and 128), which res/gen
# draws from the same design.
set(KWOMP_ICON_SIDES 16 32 48)
set(KWOMP_DRAWN_ICON_SIDES 64 128 256)
# Folders made by installing are rwxr-xr-x whatever the umask, so that the
# package's tree is the same from any build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(KWOMP_GZIP gzip REQUIRED)

install(TARGETS kwomp RUNTIME DESTINATION ${KWOMP_INSTALL_PROGRAMDIR})
# A library is data to the loader: not executable.
install(TARGETS HTCSensorSDK kwomp_wayland LIBRARY DESTINATION ${KWOMP_INSTALL_PROGRAMDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The icon theme's pictures, made at build time from res/kwomp.ico.
set(kwomp_icon ${PROJECT_SOURCE_DIR}/res/kwomp.ico)
set(kwomp_generated)
foreach(side IN LISTS KWOMP_ICON_SIDES)
  set(folder ${CMAKE_BINARY_DIR}/icons/hicolor/${side}x${side}/apps)
  add_custom_command(OUTPUT ${folder}/kwomp.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND icon2png ${kwomp_icon} ${side} ${folder}/kwomp.png
    DEPENDS icon2png ${kwomp_icon}
    COMMENT "Icon theme picture ${side}x${side}"
    VERBATIM)
  list(APPEND kwomp_generated ${folder}/kwomp.png)
  install(FILES ${folder}/kwomp.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps)
endforeach()

foreach(side IN LISTS KWOMP_DRAWN_ICON_SIDES)
  install(FILES ${PROJECT_SOURCE_DIR}/res/kwomp-${side}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps RENAME kwomp.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/kwomp.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The changelog, compressed without a name or time stamp so that two builds
# give the same bytes.
set(kwomp_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${kwomp_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${KWOMP_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${kwomp_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
list(APPEND kwomp_generated ${kwomp_changelog})

add_custom_target(kwomp_install_files ALL DEPENDS ${kwomp_generated})

# The AppStream metadata's releases are the entries of packaging/changelog.
include(${PROJECT_SOURCE_DIR}/cmake/Releases.cmake)
set(kwomp_metainfo ${CMAKE_BINARY_DIR}/packaging/${KWOMP_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/kwomp.metainfo.xml.in ${kwomp_metainfo} @ONLY)
install(FILES ${kwomp_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/packaging/copyright ${kwomp_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The install-time step: the command's link, the desktop entry and the
# manual page for the prefix being installed into.
set(KWOMP_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/kwomp.desktop.in)
set(KWOMP_MAN_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/kwomp.6)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/install_entry.cmake @ONLY CONTENT [=[
# Made by cmake/Install.cmake: installs the kwomp command's link, the desktop
# entry and the manual page for CMAKE_INSTALL_PREFIX (and DESTDIR).

# A folder given relative to the prefix, or absolute.
function(kwomp_full_path out folder)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

# The desktop entry's value types: a string escapes its backslashes; a
# command line argument with a reserved character is quoted, with ", `, $
# and \ escaped inside the quotes, and a literal % is written %%.
function(kwomp_desktop_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(kwomp_desktop_argument out text)
  string(REPLACE "%" "%%" text "${text}")
  if(text MATCHES "[ \t\n\"'\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "`" "\\`" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(text "\"${text}\"")
  endif()
  kwomp_desktop_string(text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

kwomp_full_path(games_dir "@KWOMP_INSTALL_GAMESDIR@")
kwomp_full_path(program_dir "@KWOMP_INSTALL_PROGRAMDIR@")
kwomp_full_path(applications_dir "@CMAKE_INSTALL_DATADIR@/applications")
kwomp_full_path(man_dir "@CMAKE_INSTALL_MANDIR@/man6")
set(command "${games_dir}/kwomp")
# A desktop entry is one line per key: a path with a line break or another
# control character cannot be written into it, nor safely into a manual page.
string(ASCII 1 first_control)
string(ASCII 31 last_control)
string(ASCII 127 delete)
if("${games_dir}${program_dir}${applications_dir}${man_dir}" MATCHES "[${first_control}-${last_control}${delete}]")
  message(FATAL_ERROR "kwomp: an installation folder holds a line break or another control character")
endif()

# Folders made here, the folder and any of its parents that are missing, are
# rwxr-xr-x whatever the umask; those there already are left as they are.
function(kwomp_make_folder folder)
  if(IS_DIRECTORY "${folder}")
    return()
  endif()
  get_filename_component(parent "${folder}" DIRECTORY)
  if(NOT parent STREQUAL folder)
    kwomp_make_folder("${parent}")
  endif()
  file(MAKE_DIRECTORY "${folder}")
  file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endfunction()

# The command: a relative link, so the installed tree can move as a whole.
file(RELATIVE_PATH target "${games_dir}" "${program_dir}/kwomp")
set(link "$ENV{DESTDIR}${command}")
message(STATUS "Installing: ${link} -> ${target}")
kwomp_make_folder("$ENV{DESTDIR}${games_dir}")
file(REMOVE "${link}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

# The desktop entry starts this installation's command by its full path,
# whether or not its folder is on PATH.
kwomp_desktop_argument(KWOMP_DESKTOP_EXEC "${command}")
kwomp_desktop_string(KWOMP_DESKTOP_TRYEXEC "${command}")
set(entry "$ENV{DESTDIR}${applications_dir}/@KWOMP_APP_ID@.desktop")
message(STATUS "Installing: ${entry}")
kwomp_make_folder("$ENV{DESTDIR}${applications_dir}")
configure_file("@KWOMP_DESKTOP_TEMPLATE@" "${entry}" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

# The manual page names the installed files; it is compressed without a
# name or time stamp.
set(PROJECT_VERSION "@PROJECT_VERSION@")
set(page "$ENV{DESTDIR}${man_dir}/kwomp.6.gz")
message(STATUS "Installing: ${page}")
kwomp_make_folder("$ENV{DESTDIR}${man_dir}")
# The folder stands on a text line of its own: roff reads a backslash as an
# escape, a - as a hyphen and a leading . or ' as a request.
string(REPLACE "\\" "\\e" KWOMP_MAN_PROGRAM_DIR "${program_dir}")
string(REPLACE "-" "\\-" KWOMP_MAN_PROGRAM_DIR "${KWOMP_MAN_PROGRAM_DIR}")
string(REGEX REPLACE "^([.'])" "\\\\&\\1" KWOMP_MAN_PROGRAM_DIR "${KWOMP_MAN_PROGRAM_DIR}")
configure_file("@KWOMP_MAN_TEMPLATE@" "${page}.source" @ONLY)
execute_process(COMMAND "@KWOMP_GZIP@" -9 -n -c "${page}.source"
  OUTPUT_FILE "${page}" RESULT_VARIABLE gzip_result)
file(REMOVE "${page}.source")
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "kwomp: compressing the manual page failed: ${gzip_result}")
endif()
file(CHMOD "${page}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${page}")
]=])
install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/install_entry.cmake)

# The end-to-end test of the installed game installs this build and packs it.
if(TARGET kwomp_e2e_tests)
  add_dependencies(kwomp_e2e_tests kwomp_install_files)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/e2e/install_test.cpp
    TARGET_DIRECTORY kwomp_e2e_tests
    PROPERTIES COMPILE_DEFINITIONS
      "KWOMP_APP_ID=\"${KWOMP_APP_ID}\";KWOMP_VERSION=\"${PROJECT_VERSION}\";KWOMP_BUILD_DIR=\"${CMAKE_BINARY_DIR}\";KWOMP_CMAKE=\"${CMAKE_COMMAND}\";KWOMP_CPACK=\"${CMAKE_CPACK_COMMAND}\"")
endif()
