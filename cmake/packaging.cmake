# Where an install puts things, and the Debian package made from them.
#   cmake --install BUILD                        the program and its man page
#   cmake --install BUILD --component tester     tools/pkunzip as bin/pkunzip
#   cpack -G DEB (in BUILD)                      mervanik_VERSION_ARCH.deb, both of them
# The tester is kept out of a plain install: on a host that already has an
# archive tester answering to "pkunzip", installing ours would replace it.
include(GNUInstallDirs)

install(TARGETS mervanik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/doc/mervanik.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/pkunzip
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tester EXCLUDE_FROM_ALL)

set(MERVANIK_PACKAGE_MAINTAINER "Mervanik developers <mervanik@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The package is meant to work once installed, so it carries the tester, and
# with it the dependency on the unzip that the tester runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mervanik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Mervanik developers")
set(CPACK_PACKAGE_CONTACT "${MERVANIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checks QWK mail packets and deletes the damaged ones")
set(CPACK_PACKAGE_DESCRIPTION [[Mervanik reads a QWK mail reader's SET1.QZ to find its packet folder,
tests every *.qwk packet there with pkunzip /t, deletes each packet that
fails and appends a session record to MERVA.LOG. It asks nothing, so it
runs from cron as well as by hand. The package includes the pkunzip test
adapter over Info-ZIP's unzip.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program tester)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME mervanik)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MERVANIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS unzip)

include(CPack)
