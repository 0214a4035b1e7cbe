# The Debian package of the installed tree of cmake/Install.cmake:
#
#   cpack -G DEB --config <build>/CPackConfig.cmake -B <output folder>
#
# It installs under /usr, with the command in /usr/games as Debian keeps its
# games. The libraries the game and its sensor library link are found by
# dpkg-shlibdeps (package dpkg-dev); the ones it only loads at run time are
# declared here: Mesa's EGL vendor library, which serves OpenGL ES through
# libEGL and libGLESv1_CM, and Mesa's drivers, which draw; ALSA, which plays
# the sound where there is no sound server; libdbus, which keeps the desktop
# awake and gives the bumps; and FreeType and fontconfig, which write the
# text of a message box on Wayland. (The game starts without the last four,
# silent, without keep-awake and bumps, or with boxes without text, but is
# meant to have them.)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kwomp)
# The project's version (the top CMakeLists.txt), which packaging/changelog's
# newest entry names (cmake/Releases.cmake checks it).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kwomp developers")
set(CPACK_PACKAGE_CONTACT "The Kwomp developers <kwomp@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tilt arcade game: steer a bouncing ball up glowing ledges")
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tilt the device to steer a red ball sideways while it bounces from one
glowing blue ledge to the next. The view scrolls up as the ball climbs, the
score is the height climbed, and a ball that drops below the view ends the
game.
.
The game runs full screen on Wayland, X11 and XWayland desktops and on Linux
phones, drawn with OpenGL ES 1.1 through EGL. It reads the tilt from an IIO or
evdev accelerometer, a gamepad's left stick or, on a desktop without either,
the pointer.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libegl-mesa0, libgl1-mesa-dri, libasound2, libdbus-1-3, libfreetype6, libfontconfig1")
# The sound server's client library, loaded at run time: without it the game
# plays its sound on ALSA.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The same bytes from every build of the same sources: folders CPack makes
# are rwxr-xr-x whatever the umask (cmake/Install.cmake does the same for
# the installed ones), and every time stamp in the package is the
# SOURCE_DATE_EPOCH of the environment, or else, set when packing, the time
# of the last commit of the sources, or the newest changelog entry's where
# they are not under version control.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
find_program(KWOMP_GIT git)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_epoch.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [=[
# Made by cmake/Package.cmake: the time stamp of the package's files.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  # Only the sources' own repository: not one they were unpacked into.
  if(EXISTS "@KWOMP_GIT@")
    execute_process(COMMAND "@KWOMP_GIT@" -C "@PROJECT_SOURCE_DIR@" rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND top STREQUAL "@PROJECT_SOURCE_DIR@")
      execute_process(COMMAND "@KWOMP_GIT@" -C "@PROJECT_SOURCE_DIR@" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
      endif()
    endif()
  endif()
  if(epoch STREQUAL "")
    set(epoch "@KWOMP_RELEASE_EPOCH@")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
]=])
set(CPACK_STRIP_FILES ON)
# Installing into a staging DESTDIR under the real prefix: the command's
# link, the desktop entry and the manual page name /usr paths, not the
# staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)

# cmake --build BUILD --target deb: the package, in BUILD/package. CPack
# gives the package's own members (debian-binary, control.tar.gz,
# data.tar.gz) the modes the umask leaves, so it packs with Debian's usual
# umask; with it, two builds of the same sources give the same bytes.
add_custom_target(deb
  COMMAND sh -c "umask 022 && exec \"$0\" -G DEB --config \"$1\" -B \"$2\""
    ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/package
  COMMENT "Packing the Debian package into ${CMAKE_BINARY_DIR}/package"
  VERBATIM)
add_dependencies(deb kwomp HTCSensorSDK kwomp_wayland kwomp_install_files)
