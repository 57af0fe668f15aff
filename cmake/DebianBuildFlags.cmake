# Debian's build flags, for builds that make a Debian package: every target is compiled and
# linked with the flags that dpkg-buildflags gives a package with all hardening features on
# (fortify, stack protector, PIE, relro and bind-now), as Debian's own packages are built. They
# are asked of dpkg-buildflags, so they follow the Debian release, the target's architecture
# (from the compiler's triplet, also when cross-compiling) and DEB_BUILD_OPTIONS. With the build
# type None, as debhelper configures CMake, they alone decide optimisation and debug information.
option(LUMENCTL_DEBIAN_FLAGS "Compile and link with Debian's hardened build flags (dpkg-buildflags)" OFF)
if(NOT LUMENCTL_DEBIAN_FLAGS)
  return()
endif()

find_program(LUMENCTL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# One flag variable of dpkg-buildflags, as a list. DEB_BUILD_PATH is the path that its
# -ffile-prefix-map names (else the current directory, which differs from build to build): the
# source tree, which the maps of lumenctl_reproducible refine for our own code.
function(lumenctl_debian_flags variable out)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            "DEB_BUILD_PATH=${PROJECT_SOURCE_DIR}" "CC=${CMAKE_CXX_COMPILER}"
            "${LUMENCTL_DPKG_BUILDFLAGS}" --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# CMake reads no preprocessor flags of its own, so they go with the compiler's, as debhelper
# passes them.
lumenctl_debian_flags(CPPFLAGS LUMENCTL_DEBIAN_CPPFLAGS)
lumenctl_debian_flags(CXXFLAGS LUMENCTL_DEBIAN_CXXFLAGS)
lumenctl_debian_flags(LDFLAGS LUMENCTL_DEBIAN_LDFLAGS)
list(JOIN LUMENCTL_DEBIAN_CPPFLAGS " " cppflags)
list(JOIN LUMENCTL_DEBIAN_CXXFLAGS " " cxxflags)
list(JOIN LUMENCTL_DEBIAN_LDFLAGS " " ldflags)
message(STATUS "Debian build flags: ${cppflags} ${cxxflags}; linking: ${ldflags}")
# C++ alone: the benchmarks' C programs stand for the least a client can do, as a plain build.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${LUMENCTL_DEBIAN_CPPFLAGS};${LUMENCTL_DEBIAN_CXXFLAGS}>")
add_link_options("$<$<LINK_LANGUAGE:CXX>:${LUMENCTL_DEBIAN_LDFLAGS}>")
