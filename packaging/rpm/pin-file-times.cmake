# Run by CPack once it has staged the RPM's files, before rpmbuild packs them: with
# SOURCE_DATE_EPOCH set, every staged file takes that time. rpmbuild only lowers the times that
# are later (clamp_mtime_to_source_date_epoch), so a file older than the commit (one of a working
# tree that was not freshly cloned, or of an earlier build) would keep its own time, and the
# package would depend on where it was built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec touch -h -d
            "@$ENV{SOURCE_DATE_EPOCH}" {} +
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot set the staged files' times for the RPM")
  endif()
endif()
