# Installing on Linux, and the Debian package made from the same rules with CPack:
#   cmake --install build/release --prefix /usr/local
#   cmake --build --preset release --target package    # build/release/lumenctl_0.2.0_amd64.deb
# The files every installation has are in the default component; those only the Debian package
# has (its copyright, changelog and lintian overrides) in the component debian, which a plain
# installation has too. cmake/RpmPackage.cmake adds the RPM's.
include(GNUInstallDirs)

set(LUMENCTL_MAINTAINER "lumenctl developers <lumenctl@example.org>" CACHE STRING
    "The Maintainer of the Debian package")

# The changelog's newest entry names the version; a release updates both.
file(STRINGS packaging/debian/changelog LUMENCTL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT LUMENCTL_CHANGELOG_TOP MATCHES "^lumenctl \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}")
endif()

set(LUMENCTL_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")
configure_file(packaging/debian/lumenctl.logrotate "${LUMENCTL_PACKAGING_DIR}/logrotate" @ONLY)
add_custom_command(OUTPUT "${LUMENCTL_PACKAGING_DIR}/changelog.gz"
  COMMAND "${LUMENCTL_GZIP}" -n -9 -c "${PROJECT_SOURCE_DIR}/packaging/debian/changelog"
          > "${LUMENCTL_PACKAGING_DIR}/changelog.gz"
  DEPENDS packaging/debian/changelog)
add_custom_target(changelog ALL DEPENDS "${LUMENCTL_PACKAGING_DIR}/changelog.gz")

install(TARGETS lumenctl lumenfleet lumenpanel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Each program's manual page and its completions for bash, fish and zsh, as doc/ generates them.
set(LUMENCTL_PROGRAMS lumenctl lumenfleet lumenpanel)
list(TRANSFORM LUMENCTL_PROGRAMS PREPEND "${LUMENCTL_DOC_DIR}/man/" OUTPUT_VARIABLE LUMENCTL_PAGES)
list(TRANSFORM LUMENCTL_PAGES APPEND ".1.gz")
install(FILES ${LUMENCTL_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
list(TRANSFORM LUMENCTL_PROGRAMS PREPEND "${LUMENCTL_DOC_DIR}/completion/" OUTPUT_VARIABLE LUMENCTL_BASH)
install(FILES ${LUMENCTL_BASH} DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
list(TRANSFORM LUMENCTL_BASH APPEND ".fish" OUTPUT_VARIABLE LUMENCTL_FISH)
install(FILES ${LUMENCTL_FISH} DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")
# zsh's vendor directory is Debian's own; the RPM has its files in site-functions.
list(TRANSFORM LUMENCTL_PROGRAMS PREPEND "${LUMENCTL_DOC_DIR}/completion/_" OUTPUT_VARIABLE LUMENCTL_ZSH)
install(FILES ${LUMENCTL_ZSH} DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions" COMPONENT debian)
install(FILES "${LUMENCTL_PACKAGED_README}" ${LUMENCTL_README_PICTURES}
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The recipes, every one, the Windows tasks too: one set of examples in every package.
install(FILES ${LUMENCTL_EXAMPLE_FILES} DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
install(FILES packaging/debian/copyright "${LUMENCTL_PACKAGING_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian)
install(FILES packaging/debian/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME lumenctl COMPONENT debian)
# The log rotation goes where the system keeps its configuration: /etc for the prefix /usr (the
# package), PREFIX/etc otherwise, decided when installing, as GNUInstallDirs decides it.
install(CODE "set(lumenctl_logrotate \"${LUMENCTL_PACKAGING_DIR}/logrotate\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(lumenctl_etc "/etc")
  else()
    set(lumenctl_etc "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
  file(INSTALL "${lumenctl_logrotate}" DESTINATION "${lumenctl_etc}/logrotate.d" RENAME lumenctl)
]])

list(APPEND CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumenctl)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Installed with DESTDIR staging and the prefix /usr, so that the install step puts the log
# rotation into /etc, where the system keeps its configuration.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMENCTL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control an RTG LED text panel over TCP")
set(CPACK_PACKAGE_DESCRIPTION [[
A one-shot command-line tool for RTG LED text panels on the network. Each run
carries out one command: write one text variable (1 to 255), write a run of
variables over one connection, blank the first three, set the brightness, or
switch the display off or on. It prints OK once the panel has acknowledged
every frame and ends with an exit status that scripts can rely on, so that
many panels can be driven from cron or configuration management. Texts are
sent in code page 1250; log lines go to standard error and, when /velkor/log
exists, to a log file that is rotated weekly.

Also contains lumenfleet, which runs lumenctl's commands on many panels at
once from one process, from a list of panels or a plan of JSON Lines, and
lumenpanel, a simulated panel on loopback for trying lumenctl and testing
scripts.]])
# The libc the binaries need, as dpkg-shlibdeps finds it: in a cross build, in Debian's cross
# libraries for the target (libc6-arm64-cross, ...), through a wrapper that cmake/cpack-per-
# generator.cmake puts in place.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${LUMENCTL_DEB_ARCHITECTURE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${LUMENCTL_CROSS_SYSROOT}/lib")
  set(CPACK_LUMENCTL_SHLIBDEPS "${PROJECT_SOURCE_DIR}/packaging/debian/dpkg-shlibdeps-cross"
      "${LUMENCTL_DEB_ARCHITECTURE}")
endif()
# Debug information goes into lumenctl-dbgsym under /usr/lib/debug/.build-id/.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_OBJCOPY_EXECUTABLE env "OBJCOPY=${CMAKE_OBJCOPY}"
    "${PROJECT_SOURCE_DIR}/packaging/debian/objcopy-keep-symbols")
set(CPACK_READELF_EXECUTABLE "${CMAKE_READELF}")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/debian/fix-dbgsym-md5sums.cmake")
set(CPACK_LUMENCTL_GZIP "${LUMENCTL_GZIP}")
file(WRITE "${LUMENCTL_PACKAGING_DIR}/conffiles" "/etc/logrotate.d/lumenctl\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${LUMENCTL_PACKAGING_DIR}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
