# The suite as one Debian package (cpack -G DEB in the build folder, or scripts/package.sh): the
# programs in /usr/bin, the agent as a systemd service under its own system user, log rotation, a
# timer that ages the day logs, and the program folder /var/lib/<package>/ that the service names in VELMARP_HOME.
include(GNUInstallDirs)

# Packaging and installing take the programs as built (scripts/package.sh builds first), so that
# the package test packs what the build made and never rebuilds the tree under running tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VP_PACKAGE_NAME velmar-plus-attendance)
set(VP_SERVICE_NAME velmar-agent)
set(VP_SERVICE_USER velmar)
set(VP_PROGRAM_FOLDER /var/lib/${VP_PACKAGE_NAME})
# Whoever builds the package for a site names themselves here (-DVP_DEBIAN_MAINTAINER=...).
set(VP_DEBIAN_MAINTAINER "Velmar Plus Attendance packagers <packages@velmar-plus-attendance.invalid>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
# Programs that only the suite's own programs start (the importer's table reader), found by the
# importer at bin/../libexec/<package>/ (importer/CMakeLists.txt names the folder).
set(VP_PRIVATE_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${VP_PACKAGE_NAME})

# Each program with the one line its manual page gives as its name.
set(vp_programs
    "VP_ATA|the resident attendance agent"
    "Upd_Kdw|switch the access-control product over to the attendance suite"
    "vpdb|create the attendance database schema and credential files"
    "atdcalc|compute one staff-day or one formula of the attendance calculator"
    "vpmail|the launcher's side of the attendance agent's mailbox"
    "sitegen|generate a demonstration site and summarise stored attendance"
    "monthpage|a month of stored attendance as a page, CSV or served view with day explanations"
    "ctrlsim|controller units on loopback for demonstrations and tests")
if(TARGET KW2VMP)
  list(APPEND vp_programs "KW2VMP|import card holders and clock files from the access-control product"
       "sitegen_access|write a demonstration site's access-control tables and clock files")
  install(TARGETS kw2vmp_tables RUNTIME DESTINATION ${VP_PRIVATE_PROGRAM_DIR})
endif()

set(vp_generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)
# Manual pages made from each program's --help and --version (help2man) with the sections of
# packaging/man/<program>.h2m (synopsis, options, exit status, files, environment, examples, the
# manuals in docs/), compressed as Debian wants them; without help2man the package has none.
find_program(VP_HELP2MAN help2man)
set(vp_man_pages)
foreach(entry IN LISTS vp_programs)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(VP_HELP2MAN)
    # help2man reads the program through a stand-in of the same name whose --help leaves out the
    # usage lines: the page's SYNOPSIS is the include file's, so the description is the details.
    set(stand_in ${vp_generated}/man/bin/${program})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/man/help-without-usage.sh ${stand_in} COPYONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(page ${vp_generated}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${vp_generated}/man
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY QT_QPA_PLATFORM=offscreen
              VP_MAN_PROGRAM=$<TARGET_FILE:${program}> ${VP_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
              --include=${CMAKE_CURRENT_LIST_DIR}/man/${program}.h2m
              --output=${vp_generated}/man/${program}.1 ${stand_in}
      COMMAND gzip -9nf ${vp_generated}/man/${program}.1
      DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/man/${program}.h2m
              ${CMAKE_CURRENT_LIST_DIR}/man/help-without-usage.sh VERBATIM)
    list(APPEND vp_man_pages ${page})
  endif()
endforeach()
if(VP_HELP2MAN)
  add_custom_target(vp_man_pages ALL DEPENDS ${vp_man_pages})
  # OPTIONAL: a build of some targets only (scripts/run-agent.sh) has not made them.
  install(FILES ${vp_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endif()

foreach(file velmar-agent.service daylogs.service daylogs.timer logrotate postinst prerm postrm conffiles changelog)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${file}.in ${vp_generated}/${file} @ONLY)
endforeach()
# The Debian changelog, compressed as Debian wants it.
execute_process(COMMAND gzip -9nc ${vp_generated}/changelog
                OUTPUT_FILE ${vp_generated}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${vp_generated}/velmar-agent.service DESTINATION lib/systemd/system RENAME ${VP_SERVICE_NAME}.service)
install(FILES ${vp_generated}/daylogs.service DESTINATION lib/systemd/system RENAME ${VP_SERVICE_NAME}-daylogs.service)
install(FILES ${vp_generated}/daylogs.timer DESTINATION lib/systemd/system RENAME ${VP_SERVICE_NAME}-daylogs.timer)
install(FILES ${vp_generated}/logrotate DESTINATION /etc/logrotate.d RENAME ${VP_PACKAGE_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright ${vp_generated}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VP_PACKAGE_NAME})
# The manuals the README and the manual pages point to, where the README's links find them.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VP_PACKAGE_NAME}/docs
        FILES_MATCHING PATTERN "*.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmar Plus Attendance: attendance agent, link importer and settings updater")
# The extended description only: cpack puts the summary above it as the synopsis.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The attendance agent VP_ATA computes one attendance record per staff member\n"
    "and day from the clockings of card readers; it runs as the systemd service\n"
    "${VP_SERVICE_NAME}. The package also holds the link importer KW2VMP, the\n"
    "settings updater Upd_Kdw, the administration tools, among them the month\n"
    "view (monthpage serve) in which a payroll clerk opens the explanation of any\n"
    "staff-day, and the demonstration tools sitegen_access (access-control tables\n"
    "and clock files) and ctrlsim (controller units on loopback).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VP_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SQL drivers are plugins that Qt loads at run time, so the library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# deb-systemd-helper and deb-systemd-invoke (init-system-helpers) run the service's maintainer
# steps as every Debian package does.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, adduser, init-system-helpers (>= 1.54~)")
# The package's rule in /etc/logrotate.d rotates the logs of the program folder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${vp_generated}/postinst ${vp_generated}/prerm ${vp_generated}/postrm ${vp_generated}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
