# The Debian package (`cpack -G DEB`, or the `package` target): everything
# `cmake --install` puts down, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZAVER_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install-time paths (the pkg-config prefix) must name /usr, not CPack's
# staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_DESCRIPTION "A shared library with one C function, setMp3CoverArt, that puts a PNG
or JPEG picture into an MP3 file as the front cover of its ID3v2 tag, keeping
the tag's other frames and the audio as they are; a failed call leaves the
file byte for byte as it was. With the header, CMake and pkg-config files
for linking, and mp3cover, a command-line tool that embeds, shows and
extracts covers.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZAVER_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the binaries themselves (dpkg-shlibdeps, offline), a shlibs
# file for packages built against this one, and the ldconfig trigger that
# Debian asks for (CPack also calls ldconfig from its own maintainer scripts).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
