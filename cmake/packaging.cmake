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

# The manual page and the changelog, compressed as Debian keeps them, with
# no name and date in the gzip header: a build gives the same bytes.
find_program(VELLOQ_GZIP gzip REQUIRED)
set(packagingDir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${packagingDir}/changelog @ONLY)
add_custom_command(OUTPUT ${packagingDir}/velloq.1.gz ${packagingDir}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/velloq.1 velloq.1
                   COMMAND ${VELLOQ_GZIP} -9 -n -k -f velloq.1 changelog
                   DEPENDS ${PROJECT_SOURCE_DIR}/doc/velloq.1 ${packagingDir}/changelog
                   WORKING_DIRECTORY ${packagingDir}
                   COMMENT "Compressing the manual page and the changelog" VERBATIM)
add_custom_target(velloq_packaging_docs ALL DEPENDS ${packagingDir}/velloq.1.gz ${packagingDir}/changelog.gz)
install(FILES ${packagingDir}/velloq.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packagingDir}/changelog.gz DESTINATION share/doc/velloq)

# The desktop menu's entry and the software centres' description.
install(FILES ${PROJECT_SOURCE_DIR}/data/org.velloq.Velloq.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.velloq.Velloq.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# cpack -G DEB: a package for Debian 12. The shared libraries it links are
# found by dpkg-shlibdeps; the GStreamer plug-ins play the sounds, and the
# Avahi daemon, the freedesktop sound theme and xdg-utils (xdg-open, which
# opens received files and the manual with the desktop's programs) are
# recommended. lintian finds nothing to warn of (the package test runs it
# where it is installed).
set(CPACK_PACKAGE_NAME velloq)
set(CPACK_PACKAGE_VENDOR "Velloq")
# The project has no mail address (README): the reserved domain .invalid
# says so, where a made-up address could be somebody's.
set(CPACK_PACKAGE_CONTACT "The Velloq developers <maintainers@velloq.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send files and folders to the people on your local network")
# Lines of at most 80 characters, as Debian's description field asks.
set(CPACK_PACKAGE_DESCRIPTION "Velloq finds the other copies of itself on the local network (DNS service
discovery through Avahi, UDP broadcasts, scans of IP address ranges) and
shows a small floating list of the people who run them. Files and folders
dropped on an on-line name are sent to that person, peer to peer, with no
central server; server nodes can relay to people on other subnets. With a
network password everything sent is enciphered.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velloq)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OpenSSL's libcrypto is loaded when a network password needs it, so
# dpkg-shlibdeps does not see it: it is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, libssl3 (>= 3.0.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, sound-theme-freedesktop, xdg-utils")
include(CPack)
