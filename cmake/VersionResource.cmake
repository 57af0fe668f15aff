# Windows version information and an application manifest for a program, from the build's facts.
enable_language(RC)

function(lumenctl_add_version_resource target description)
  set(LUMENCTL_RC_PROGRAM "${target}")
  set(LUMENCTL_RC_DESCRIPTION "${description}")
  set(directory "${CMAKE_BINARY_DIR}/resources")
  set(LUMENCTL_RC_MANIFEST "${directory}/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest.in"
                 "${LUMENCTL_RC_MANIFEST}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in"
                 "${directory}/${target}.rc" @ONLY)
  target_sources(${target} PRIVATE "${directory}/${target}.rc")
  # The manifest is read while the resource compiles.
  set_property(SOURCE "${directory}/${target}.rc" APPEND PROPERTY OBJECT_DEPENDS
               "${LUMENCTL_RC_MANIFEST}")
endfunction()
