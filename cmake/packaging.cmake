# Where an install puts things, and the Debian package made from them.
#   cmake --install BUILD                        the program, its man page and docs
#                                                (the licence as copyright, the
#                                                changelog, the examples of contrib/)
#   cmake --install BUILD --component tester     tools/pkunzip as bin/pkunzip
#   cpack -G DEB (in BUILD)                      mervanik_VERSION_ARCH.deb, the program only
# The adapter is kept out of both: on a host that already has an archive
# tester answering to "pkunzip", installing ours would replace it, and in the
# package it would clash with any other package that ships that name.
include(GNUInstallDirs)

# Debian wants the man page and a native package's changelog compressed with
# gzip -9 and without a time stamp (-n), so that builds are reproducible.
function(mervanik_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(mervanik_manpage_gz ${CMAKE_BINARY_DIR}/mervanik.1.gz)
set(mervanik_changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
mervanik_gzip(${PROJECT_SOURCE_DIR}/doc/mervanik.1 ${mervanik_manpage_gz})
mervanik_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${mervanik_changelog_gz})
add_custom_target(mervanik_docs ALL DEPENDS ${mervanik_manpage_gz} ${mervanik_changelog_gz})

install(TARGETS mervanik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${mervanik_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${mervanik_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/pkunzip
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tester EXCLUDE_FROM_ALL)

# The examples: the systemd units, system-wide and per-user, and the logrotate
# file. A unit names the program as the package installs it, /usr/bin/mervanik;
# the installed copy names it where this install puts it (PREFIX/bin after
# make install), which is known only when the install runs.
set(mervanik_examples mervanik.service mervanik.timer user/mervanik.service user/mervanik.timer
    mervanik.logrotate)
install(CODE "set(mervanik_examples [==[${mervanik_examples}]==])
set(mervanik_examples_from [==[${PROJECT_SOURCE_DIR}/contrib]==])
set(mervanik_examples_made [==[${CMAKE_BINARY_DIR}/examples]==])
set(mervanik_examples_to [==[${CMAKE_INSTALL_DOCDIR}/examples]==])
set(mervanik_bindir [==[${CMAKE_INSTALL_BINDIR}]==])" COMPONENT program)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_examples.cmake COMPONENT program)

# The changelog's latest entry names the version being packed.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog mervanik_changelog_top LIMIT_COUNT 1)
if(NOT mervanik_changelog_top MATCHES "^mervanik \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the latest entry is not for version ${PROJECT_VERSION}: "
                      "${mervanik_changelog_top}")
endif()

# make deb MAINTAINER="Name <address>" sets it.
set(MERVANIK_PACKAGE_MAINTAINER "Mervanik developers <mervanik@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
if(NOT MERVANIK_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "MERVANIK_PACKAGE_MAINTAINER must read \"Name <address>\", "
                      "not \"${MERVANIK_PACKAGE_MAINTAINER}\"")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mervanik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Mervanik developers")
set(CPACK_PACKAGE_CONTACT "${MERVANIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checks QWK mail packets and deletes the damaged ones")
set(CPACK_PACKAGE_DESCRIPTION [[Mervanik reads a QWK mail reader's SET1.QZ to find its packet folder,
tests every *.qwk packet there, deletes each packet that fails and
appends a session record to MERVA.LOG. It asks nothing, so it runs
from cron or a systemd timer as well as by hand.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME mervanik)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MERVANIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The outside testers the built-in one hands packets to: Info-ZIP's unzip
# (also for the pkunzip adapter, make install-tester) for the ZIP methods of the
# oldest packers, arj for ARJ packets, nomarch or arc for ARC and PAK packets.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unzip, arj, nomarch | arc")

include(CPack)

# A build without tests compiles no test code: none of the fakes in a testing/
# folder, no *_test.cpp. Checked once every folder has been added.
function(mervanik_check_no_test_code directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "(^|/)testing/|_test\\.cpp$")
        message(FATAL_ERROR "MERVANIK_TESTS is OFF, but target ${target} compiles ${source}")
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    mervanik_check_no_test_code(${subdirectory})
  endforeach()
endfunction()
if(NOT MERVANIK_TESTS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mervanik_check_no_test_code ${PROJECT_SOURCE_DIR})
endif()
