# Run by CPack after it has built the packages. Works around CPack 3.25's DEB generator (the
# version in Debian 12), which writes the md5sums of the debug-symbol package (.ddeb) with the
# absolute paths of its staging directory in place of paths relative to the root, so that dpkg
# cannot check them and the package changes with the build directory. This rewrites them
# relative, and repacks the control archive deterministically (SOURCE_DATE_EPOCH for its time,
# root for its owner), with the gzip that the build found.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  set(work "${package}.control")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/tree")
  execute_process(COMMAND ar x "${package}" control.tar.gz WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(ARCHIVE_EXTRACT INPUT "${work}/control.tar.gz" DESTINATION "${work}/tree")
  file(STRINGS "${work}/tree/md5sums" sums)
  set(fixed "")
  foreach(line IN LISTS sums)
    string(REGEX REPLACE "^([0-9a-f]+  )/.*/_CPack_Packages/[^/]+/DEB/[^/]+-dbgsym/" "\\1" line
           "${line}")
    string(APPEND fixed "${line}\n")
  endforeach()
  file(WRITE "${work}/tree/md5sums" "${fixed}")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(time "@$ENV{SOURCE_DATE_EPOCH}")
  else()
    string(TIMESTAMP time "@%s")
  endif()
  execute_process(
    COMMAND tar --format=gnu --numeric-owner --owner=0 --group=0 --mode=0644 "--mtime=${time}"
            -cf "${work}/control.tar" ./md5sums ./control
    WORKING_DIRECTORY "${work}/tree" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CPACK_LUMENCTL_GZIP}" -n -9 -f control.tar WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # Replaced in place, so the members keep the order dpkg requires.
  execute_process(COMMAND ar rD "${package}" control.tar.gz WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endforeach()
