# What cmake --install and the Debian package hold beyond the program: the
# manual page compressed, the changelog, the copyright file made from
# LICENSE, and the systemd user unit; then CPack's settings for the .deb
# (scripts/build-deb). The files are made in the build folder at configure
# time, again whenever their sources change.

set(SPOTWATCH_PACKAGING ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${SPOTWATCH_PACKAGING})

# gzip -9n: the same bytes at every build (no name, no time inside).
function(spotwatch_gzip source target)
  configure_file(${source} ${SPOTWATCH_PACKAGING}/${target} COPYONLY)
  execute_process(COMMAND gzip -9nf ${SPOTWATCH_PACKAGING}/${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${SPOTWATCH_PACKAGING}/${target}")
  endif()
endfunction()
spotwatch_gzip(${CMAKE_SOURCE_DIR}/doc/spotwatch.1 spotwatch.1)

# The changelog's latest entry is the version being built.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog SPOTWATCH_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT SPOTWATCH_CHANGELOG_TOP MATCHES "^spotwatch \\(${SPOTWATCH_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with\n  ${SPOTWATCH_CHANGELOG_TOP}\n"
                      "but VERSION.txt says ${SPOTWATCH_VERSION}: add an entry for it.")
endif()
spotwatch_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog changelog)

# The copyright file in Debian's machine-readable form, its licence text
# that of LICENSE (blank lines written as " .").
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${SPOTWATCH_PACKAGING}/LICENSE COPYONLY)
file(READ ${SPOTWATCH_PACKAGING}/LICENSE SPOTWATCH_LICENSE)
string(REGEX MATCH "\nCopyright ([^\n]*)" SPOTWATCH_HOLDERS "${SPOTWATCH_LICENSE}")
set(SPOTWATCH_HOLDERS "${CMAKE_MATCH_1}")
string(FIND "${SPOTWATCH_LICENSE}" "Permission is hereby granted" SPOTWATCH_PERMISSION_AT)
if(SPOTWATCH_PERMISSION_AT EQUAL -1 OR NOT SPOTWATCH_HOLDERS)
  message(FATAL_ERROR "LICENSE no longer holds a Copyright line and the MIT permission notice; "
                      "update packaging/deb.cmake.")
endif()
string(SUBSTRING "${SPOTWATCH_LICENSE}" ${SPOTWATCH_PERMISSION_AT} -1 SPOTWATCH_LICENSE)
string(STRIP "${SPOTWATCH_LICENSE}" SPOTWATCH_LICENSE)
string(REPLACE "\n\n" "\n.\n" SPOTWATCH_LICENSE "${SPOTWATCH_LICENSE}")
string(REPLACE "\n" "\n " SPOTWATCH_LICENSE "${SPOTWATCH_LICENSE}")
file(WRITE ${SPOTWATCH_PACKAGING}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: spotwatch

Files: *
Copyright: ${SPOTWATCH_HOLDERS}
License: Expat

License: Expat
 ${SPOTWATCH_LICENSE}
")

configure_file(${CMAKE_SOURCE_DIR}/packaging/spotwatch.service.in
               ${SPOTWATCH_PACKAGING}/spotwatch.service @ONLY)

install(TARGETS spotwatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SPOTWATCH_PACKAGING}/spotwatch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES spotwatch.cfg.example README.md ${SPOTWATCH_PACKAGING}/changelog.gz
              ${SPOTWATCH_PACKAGING}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${SPOTWATCH_PACKAGING}/spotwatch.service DESTINATION lib/systemd/user)
# lintian's notes on the package that stand, each with its reason (where
# lintian looks: in the package, installed under /usr).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME spotwatch)
endif()

# The .deb. Its architecture is dpkg's name for the build's target
# (scripts/build-deb passes it), its dependencies come from dpkg-shlibdeps.
set(SPOTWATCH_DEB_ARCH "" CACHE STRING "dpkg's architecture of the .deb (amd64, arm64, armhf)")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spotwatch)
set(CPACK_PACKAGE_VERSION ${SPOTWATCH_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Spotwatch authors <spotwatch@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(SPOTWATCH_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SPOTWATCH_DEB_ARCH})
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QVRA members on the air that you need, and who need you")
set(CPACK_PACKAGE_DESCRIPTION
"Spotwatch is a console program for members of QVRA, an amateur-radio club
whose members make Morse (CW) contacts with each other to earn the club's
awards. It downloads the club's reference data, reads your ADIF contact
log and tallies every award, watches the Reverse Beacon Network's spots
and the club's Sked Page, and reports the members you still need for an
award and those who still need you.

It can serve a live band map to a browser and the reported spots to a
logging program as a DX cluster does. A systemd user unit runs it
unattended, for example on a Raspberry Pi beside the radio.")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
