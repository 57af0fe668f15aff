# The RPM, for Fedora, openSUSE and their kin, made by CPack beside the Debian package from the
# same install rules (cmake/DebianPackage.cmake), with the files in the places those systems use:
#   cmake --build --preset release --target package    # build/release/lumenctl-0.2.0-1.x86_64.rpm
# Its own files (the component rpm, left out of a plain installation): the licence where
# rpm's %license puts it. Its changelog is the RPM's own, made from the Debian changelog.
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME}"
        COMPONENT rpm EXCLUDE_FROM_ALL)
# zsh's completions where Fedora and openSUSE keep them; fish's are where the Debian package
# has them.
install(FILES ${LUMENCTL_ZSH} DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/site-functions" COMPONENT rpm
        EXCLUDE_FROM_ALL)

# The Debian changelog's entries in the RPM's form: "* Sun Dec 20 2026 NAME <MAIL> - 0.2.0-1",
# then each item as "- ...", continuation lines indented.
function(lumenctl_rpm_changelog debian rpm release)
  file(STRINGS "${debian}" lines)
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
      set(version "${CMAKE_MATCH_1}")
      set(items "")
    elseif(line MATCHES "^  \\* (.*)$")
      string(APPEND items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
      string(APPEND items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      string(APPEND entries "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
             "${CMAKE_MATCH_1} - ${version}-${release}\n${items}\n")
    endif()
  endforeach()
  file(WRITE "${rpm}" "${entries}")
endfunction()

list(APPEND CPACK_GENERATOR RPM)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_SUMMARY "${LUMENCTL_ABOUT}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_VENDOR "${LUMENCTL_AUTHORS}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
# The log rotation needs logrotate, as these systems' own packages state (CPack cannot write
# weak dependencies with Debian's rpmbuild).
set(CPACK_RPM_PACKAGE_REQUIRES logrotate)
lumenctl_rpm_changelog("${PROJECT_SOURCE_DIR}/packaging/debian/changelog"
                       "${LUMENCTL_PACKAGING_DIR}/rpm-changelog" "${CPACK_RPM_PACKAGE_RELEASE}")
set(CPACK_RPM_CHANGELOG_FILE "${LUMENCTL_PACKAGING_DIR}/rpm-changelog")
set(CPACK_RPM_USER_FILELIST
    "%config(noreplace) /etc/logrotate.d/lumenctl"
    "%license /usr/share/licenses/lumenctl/LICENSE"
    "%doc /usr/share/doc/lumenctl/README.md"
    "%doc /usr/share/doc/lumenctl/lumenpanel-view.png")
foreach(example IN LISTS LUMENCTL_EXAMPLES)
  list(APPEND CPACK_RPM_USER_FILELIST "%doc /usr/share/doc/lumenctl/examples/${example}")
endforeach()
# Directories that the system's own packages own (filesystem, bash-completion, logrotate, zsh,
# fish); the package owns only its own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /etc/logrotate.d
    /usr/share/bash-completion
    /usr/share/bash-completion/completions
    /usr/share/licenses
    /usr/share/man
    /usr/share/man/man1
    /usr/share/zsh
    /usr/share/zsh/site-functions
    /usr/share/fish
    /usr/share/fish/vendor_completions.d)
# rpmbuild strips the programs of their debug information (`strip -g`), keeping the symbol
# table that panic reports name functions from. With SOURCE_DATE_EPOCH set, the build time and
# the files' times are that time (and cmake/cpack-per-generator.cmake names the build host).
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${LUMENCTL_MAINTAINER}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
")
