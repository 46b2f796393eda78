# Install layout and the Debian package.
#
#   cmake --install build --prefix /usr     the program, the service, the menu entry, the README
#   cpack --config build/CPackConfig.cmake  build/vorlund_<version>_<arch>.deb
#
# Shared libraries the program links (Qt, unixODBC, libcurl, OpenSSL, ...) become Depends
# through dpkg-shlibdeps; the ODBC drivers and client programs it loads or starts at run time
# are listed by hand.

include(GNUInstallDirs)

install(TARGETS vorlund RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vorlund-window)
    install(TARGETS vorlund-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Relative to the prefix: /usr/lib/systemd/system, where systemd looks for packaged units.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vorlund.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vorlund.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlund)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vorlund")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vorlund maintainers <vorlund@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unattended database backup (PostgreSQL, SQL Server, Access)")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "unixodbc, odbc-postgresql, tdsodbc, odbc-mdbtools, postgresql-client")
# age encrypts the off-site copies; only a host that sends them needs it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming, qt6-qpa-plugins, xdg-utils, age")
set(CPACK_STRIP_FILES ON)
include(CPack)
