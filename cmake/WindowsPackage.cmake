# The Windows package: lumenctl.exe and the README in one zip.
install(TARGETS lumenctl RUNTIME DESTINATION .)
# The debug information stays in the build tree; the symbol table stays for backtraces.
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug \"\${CMAKE_INSTALL_PREFIX}/lumenctl.exe\")")
install(FILES README.md DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "lumenctl-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
