# Read by CPack for each package format before it installs the files: each package holds the
# files of every installation (the default component) and those of its own format.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LUMENCTL_BUILD_DIR};lumenctl;Unspecified;/")
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LUMENCTL_BUILD_DIR}" lumenctl debian /)
  if(CPACK_LUMENCTL_SHLIBDEPS)
    # CPackDeb runs the dpkg-shlibdeps that this names.
    set(SHLIBDEPS_EXECUTABLE ${CPACK_LUMENCTL_SHLIBDEPS})
  endif()
elseif(CPACK_GENERATOR STREQUAL "RPM")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LUMENCTL_BUILD_DIR}" lumenctl rpm /)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    # The header names the machine that built the package, unless it is told another name.
    string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost reproducible\n")
  endif()
  list(APPEND CPACK_PRE_BUILD_SCRIPTS "${CPACK_LUMENCTL_SOURCE_DIR}/packaging/rpm/pin-file-times.cmake")
endif()
