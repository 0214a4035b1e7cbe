# The Debian package of the installed tree of cmake/Install.cmake:
#
#   cpack -G DEB --config <build>/CPackConfig.cmake -B <output folder>
#
# It installs under /usr, with the command in /usr/games as Debian keeps its
# games. The libraries the game and its sensor library link are found by
# dpkg-shlibdeps (package dpkg-dev); the ones it only loads at run time are
# declared here: Mesa's EGL vendor library, which serves OpenGL ES through
# libEGL and libGLESv1_CM, and Mesa's drivers, which draw.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kwomp)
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
# The sound server's client library, loaded at run time: without it the game
# plays its sound on ALSA.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installing into a staging DESTDIR under the real prefix: the command's
# link, the desktop entry and the manual page name /usr paths, not the
# staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
