# What an installation holds besides the program, its plug-in and its
# resources (their own folders install those), and the Debian package.
#
# The program finds everything from its own folder, bin/, under any prefix:
# its plug-in in lib/velloq, its resources in share/velloq and its manual in
# share/doc/velloq. The build tree keeps the same layout.

# The manual, which the Help menu opens; copied into the build tree too.
configure_file(${PROJECT_SOURCE_DIR}/doc/manual.html ${CMAKE_BINARY_DIR}/share/doc/velloq/manual.html COPYONLY)
install(FILES ${PROJECT_SOURCE_DIR}/doc/manual.html DESTINATION share/doc/velloq)
# Debian's place for who made the program and under which terms.
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION share/doc/velloq)

# The desktop menu's entry and the software centres' description.
install(FILES ${PROJECT_SOURCE_DIR}/data/org.velloq.Velloq.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.velloq.Velloq.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# cpack -G DEB: a package for Debian 12. The shared libraries it needs are
# found by dpkg-shlibdeps; the GStreamer plug-ins play the sounds, and the
# Avahi daemon and the freedesktop sound theme are recommended.
set(CPACK_PACKAGE_NAME velloq)
set(CPACK_PACKAGE_VENDOR "Velloq")
set(CPACK_PACKAGE_CONTACT "Velloq <velloq@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Send files, folders and messages to the people on your local network")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velloq)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, sound-theme-freedesktop")
include(CPack)
