# Run by CPack after the zip is made: builds lumenctl-VERSION-win64.msi beside it from the same
# staged files. Works around CPack 3.25 having no MSI generator that runs off Windows (its WIX
# generator needs the WiX Toolset's candle and light): msitools' wixl builds the package, then
# this adds what wixl cannot express and makes it reproducible:
# - wixl has no <Environment>: msibuild adds the Environment table (the install folder appended
#   to the system PATH on install, taken off it on uninstall) and the standard actions that
#   write and remove it;
# - wixl draws a random package code and dates the summary from the clock: the package code is
#   derived from the version and the staged files, and with SOURCE_DATE_EPOCH set, the summary
#   dates and the cabinet's file times are that time. msitools' libmsi, from Python, writes the
#   summary.
set(packages "Debian: msitools, wixl, python3, python3-gi, gir1.2-libmsi-1.0")
foreach(tool wixl msibuild python3)
  # The system's Python first, the one that the Debian packages of the bindings serve.
  find_program(LUMENCTL_${tool} ${tool} HINTS /usr/bin)
  if(NOT LUMENCTL_${tool})
    message(FATAL_ERROR "the Windows installer needs ${tool} (${packages})")
  endif()
endforeach()
execute_process(
  COMMAND "${LUMENCTL_python3}" -c "import gi; gi.require_version('Libmsi', '1.0')"
  RESULT_VARIABLE libmsi_missing OUTPUT_QUIET ERROR_QUIET)
if(libmsi_missing)
  message(FATAL_ERROR "the Windows installer needs libmsi's Python bindings (${packages})")
endif()

set(stage "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}")
set(msi "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
# The staged files the installer holds, as its source names them: each is hashed into the package
# code and, with SOURCE_DATE_EPOCH set, dated for the cabinet.
file(STRINGS "${CPACK_LUMENCTL_WINDOWS_DIR}/lumenctl.wxs" sources REGEX "Source=\"[^\"]+\"")
set(files "")
foreach(line IN LISTS sources)
  string(REGEX MATCH "Source=\"([^\"]+)\"" _ "${line}")
  list(APPEND files "${CMAKE_MATCH_1}")
endforeach()

set(inputs "${CPACK_PACKAGE_VERSION}")
foreach(file IN LISTS files)
  file(SHA256 "${stage}/${file}" hash)
  string(APPEND inputs " ${file}=${hash}")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" "${stage}/${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
foreach(source lumenctl.wxs Environment.idt)
  file(SHA256 "${CPACK_LUMENCTL_WINDOWS_DIR}/${source}" hash)
  string(APPEND inputs " ${source}=${hash}")
endforeach()
string(UUID product_code NAMESPACE "${CPACK_LUMENCTL_UPGRADE_CODE}"
       NAME "product ${CPACK_PACKAGE_VERSION}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE "${CPACK_LUMENCTL_UPGRADE_CODE}" NAME "package ${inputs}"
       TYPE SHA1 UPPER)

file(REMOVE "${msi}")
execute_process(
  COMMAND "${LUMENCTL_wixl}" --arch x64 --output "${msi}"
          -D "Version=${CPACK_PACKAGE_VERSION}" -D "ProductCode=${product_code}"
          -D "UpgradeCode=${CPACK_LUMENCTL_UPGRADE_CODE}"
          -D "Description=${CPACK_LUMENCTL_DESCRIPTION}"
          -D "Manufacturer=${CPACK_LUMENCTL_MANUFACTURER}"
          "${CPACK_LUMENCTL_WINDOWS_DIR}/lumenctl.wxs"
  WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${LUMENCTL_msibuild}" "${msi}" -i "${CPACK_LUMENCTL_WINDOWS_DIR}/Environment.idt"
          -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
          -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
  COMMAND_ERROR_IS_FATAL ANY)
set(time "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time "$ENV{SOURCE_DATE_EPOCH}")
endif()
execute_process(
  COMMAND "${LUMENCTL_python3}" "${CPACK_LUMENCTL_SUMMARY_TOOL}" "${msi}" "${package_code}" ${time}
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Windows installer: ${msi}")
