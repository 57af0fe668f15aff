# The versions of the libraries that the code is written for, checked when configuring: another
# version stops the build at once, naming the version found and the one wanted, instead of
# failing somewhere in a compile or a link.
#
# - fmt 9: src/text/format.cpp is fmt 9's compiled part (what fmt's src/format.cc holds), built
#   here because Debian's package ships fmt's headers and a shared library, not that source.
# - Boost 1.74: src/lumenpanel/beast_impl.cpp compiles the parts of Beast 1.74 that the view uses,
#   file by file, and Boost 1.74's headers need <utility> first in C++20 (src/link/asio.h).
# - nlohmann-json 3: its SAX interface and exceptions as the 3.x releases define them.

# The value of `macro` as `header` defines it, in LUMENCTL_MACRO; empty when it does not.
function(lumenctl_header_macro header macro)
  set(value "")
  if(EXISTS "${header}")
    file(STRINGS "${header}" lines REGEX "^#[ \t]*define[ \t]+${macro}[ \t]")
    if(lines MATCHES "define[ \t]+${macro}[ \t]+([0-9]+)")
      set(value "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(LUMENCTL_MACRO "${value}" PARENT_SCOPE)
endfunction()

# The versions of the headers that the cross builds take from the build machine.
function(lumenctl_staged_versions)
  lumenctl_header_macro("${LUMENCTL_FMT_HEADERS}/core.h" FMT_VERSION)
  if(LUMENCTL_MACRO)
    math(EXPR major "${LUMENCTL_MACRO} / 10000")
    math(EXPR minor "${LUMENCTL_MACRO} / 100 % 100")
    math(EXPR patch "${LUMENCTL_MACRO} % 100")
    set(fmt_VERSION "${major}.${minor}.${patch}" PARENT_SCOPE)
  endif()
  lumenctl_header_macro("${LUMENCTL_BOOST_HEADERS}/version.hpp" BOOST_VERSION)
  if(LUMENCTL_MACRO)
    math(EXPR major "${LUMENCTL_MACRO} / 100000")
    math(EXPR minor "${LUMENCTL_MACRO} / 100 % 1000")
    math(EXPR patch "${LUMENCTL_MACRO} % 100")
    set(Boost_VERSION "${major}.${minor}.${patch}" PARENT_SCOPE)
  endif()
  # nlohmann-json defines its version in json.hpp or, from 3.11 on, in a header that json.hpp
  # includes; whichever of its headers it is.
  file(GLOB_RECURSE headers "${LUMENCTL_JSON_HEADERS}/*.hpp")
  set(parts "")
  foreach(part MAJOR MINOR PATCH)
    foreach(header IN LISTS headers)
      lumenctl_header_macro("${header}" NLOHMANN_JSON_VERSION_${part})
      if(NOT LUMENCTL_MACRO STREQUAL "")
        list(APPEND parts "${LUMENCTL_MACRO}")
        break()
      endif()
    endforeach()
  endforeach()
  list(JOIN parts "." version)
  set(nlohmann_json_VERSION "${version}" PARENT_SCOPE)
endfunction()

# Stops the configuration unless `found` is a version of the release series `wanted`.
function(lumenctl_require_series library found wanted)
  string(FIND "${found}." "${wanted}." position)
  if(NOT position EQUAL 0)
    if(found STREQUAL "")
      set(found "of an unknown version")
    endif()
    message(FATAL_ERROR "${library} ${found} found, but lumenctl is written for ${library} "
                        "${wanted}.x (see cmake/LibraryVersions.cmake)")
  endif()
  message(STATUS "${library} ${found}")
endfunction()

if(CMAKE_CROSSCOMPILING)
  lumenctl_staged_versions()
endif()
lumenctl_require_series(fmt "${fmt_VERSION}" 9)
lumenctl_require_series(Boost "${Boost_VERSION}" 1.74)
lumenctl_require_series(nlohmann-json "${nlohmann_json_VERSION}" 3)
