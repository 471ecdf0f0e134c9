# The suite as one Debian package (cpack -G DEB in the build folder, or scripts/package.sh): the
# programs in /usr/bin, the agent as a systemd service under its own system user, log rotation and
# ageing, and the program folder /var/lib/<package>/ that the service names in VELMARP_HOME.
include(GNUInstallDirs)

# Packaging and installing take the programs as built (scripts/package.sh builds first), so that
# the package test packs what the build made and never rebuilds the tree under running tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VP_PACKAGE_NAME velmar-plus-attendance)
set(VP_SERVICE_NAME velmar-agent)
set(VP_SERVICE_USER velmar)
set(VP_PROGRAM_FOLDER /var/lib/${VP_PACKAGE_NAME})
set(VP_PACKAGE_MAINTAINER "Velmar Plus Attendance maintainers <root@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(vp_programs VP_ATA Upd_Kdw vpdb atdcalc vpmail sitegen monthpage)
if(TARGET KW2VMP)
  list(APPEND vp_programs KW2VMP)
endif()
install(TARGETS ${vp_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(vp_generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(file velmar-agent.service logrotate tmpfiles.conf postinst prerm postrm conffiles)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${file}.in ${vp_generated}/${file} @ONLY)
endforeach()
install(FILES ${vp_generated}/velmar-agent.service DESTINATION lib/systemd/system RENAME ${VP_SERVICE_NAME}.service)
install(FILES ${vp_generated}/logrotate DESTINATION /etc/logrotate.d RENAME ${VP_PACKAGE_NAME})
install(FILES ${vp_generated}/tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME ${VP_PACKAGE_NAME}.conf)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VP_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmar Plus Attendance: attendance agent, link importer and settings updater")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n"
    "The attendance agent VP_ATA computes one attendance record per staff member and day from\n"
    "the clockings of card readers; it runs as the systemd service ${VP_SERVICE_NAME}. The package\n"
    "also holds the link importer, the settings updater Upd_Kdw and the administration tools.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SQL drivers are plugins that Qt loads at run time, so the library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${vp_generated}/postinst ${vp_generated}/prerm ${vp_generated}/postrm ${vp_generated}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
