# The Windows packages, made from the same install rules: a zip of the programs, the README, the
# licence, the manual pages as HTML and the recipes, and an MSI installer of the same files that
# puts them into Program Files and their folder on the system PATH.
install(TARGETS lumenctl lumenfleet lumenpanel RUNTIME DESTINATION .)
# The debug information stays in the build tree; the symbol table stays for backtraces.
foreach(program lumenctl lumenfleet lumenpanel)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug \"\${CMAKE_INSTALL_PREFIX}/${program}.exe\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES "${LUMENCTL_PACKAGED_README}" ${LUMENCTL_README_PICTURES} DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
# Every recipe that the README lists, as the Linux packages have them, the Windows tasks among
# them.
install(FILES ${LUMENCTL_EXAMPLE_FILES} DESTINATION examples)
# The manual pages, in HTML, as doc/ makes them.
foreach(program lumenctl lumenfleet lumenpanel)
  install(FILES "${LUMENCTL_DOC_DIR}/man/${program}.1.html" DESTINATION manual
          RENAME "${program}.html")
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "lumenctl-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

# The installer is built from the zip's staged files once the zip is made. Its UpgradeCode is
# fixed for good: every later version upgrades an installed one in place.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/windows/build-msi.cmake")
set(CPACK_LUMENCTL_UPGRADE_CODE "291038EE-1BB3-457E-86E9-40588EDFFD17")
set(CPACK_LUMENCTL_DESCRIPTION "${LUMENCTL_ABOUT}")
set(CPACK_LUMENCTL_MANUFACTURER "${LUMENCTL_AUTHORS}")
set(CPACK_LUMENCTL_WINDOWS_DIR "${PROJECT_SOURCE_DIR}/packaging/windows")
set(CPACK_LUMENCTL_SUMMARY_TOOL "${PROJECT_SOURCE_DIR}/packaging/windows/msi_summary.py")
include(CPack)
