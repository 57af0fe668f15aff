# The Windows packages, made from the same install rules: a zip of the programs, the README and
# the licence, and an MSI installer of the same files that puts them into Program Files and
# their folder on the system PATH.
install(TARGETS lumenctl lumenfleet lumenpanel RUNTIME DESTINATION .)
# The debug information stays in the build tree; the symbol table stays for backtraces.
foreach(program lumenctl lumenfleet lumenpanel)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug \"\${CMAKE_INSTALL_PREFIX}/${program}.exe\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES "${LUMENCTL_PACKAGED_README}" ${LUMENCTL_README_PICTURES} DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
# The scheduler recipes for Windows, lumenctl's for one panel and lumenfleet's for the panels of a
# plan, with the plan it reads; the Linux packages have the others.
install(FILES doc/examples/lumenctl-panel.xml doc/examples/lumenfleet.xml doc/examples/plan.jsonl
        DESTINATION examples)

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
