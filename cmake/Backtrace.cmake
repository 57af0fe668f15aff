# GCC ships libbacktrace with the compiler: backtrace.h in its own include directory and
# libbacktrace.a beside it. Without them every frame prints as "<unknown>".
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE LUMENCTL_LIBBACKTRACE OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE LUMENCTL_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
if(LUMENCTL_PLATFORM STREQUAL "posix" AND IS_ABSOLUTE "${LUMENCTL_LIBBACKTRACE}"
   AND EXISTS "${LUMENCTL_LIBBACKTRACE}" AND EXISTS "${LUMENCTL_COMPILER_INCLUDE}/backtrace.h")
  message(STATUS "libbacktrace: ${LUMENCTL_LIBBACKTRACE}")
  set(LUMENCTL_BACKTRACE_SOURCE src/diagnostics/backtrace-posix.cpp)
  set(LUMENCTL_BACKTRACE_LIBRARY "${LUMENCTL_LIBBACKTRACE}")
elseif(LUMENCTL_PLATFORM STREQUAL "win32")
  set(LUMENCTL_BACKTRACE_SOURCE src/diagnostics/backtrace-win32.cpp)
  set(LUMENCTL_BACKTRACE_LIBRARY dbghelp)
else()
  message(STATUS "libbacktrace: not found, backtraces print <unknown>")
  set(LUMENCTL_BACKTRACE_SOURCE src/diagnostics/backtrace-none.cpp)
  set(LUMENCTL_BACKTRACE_LIBRARY "")
endif()
