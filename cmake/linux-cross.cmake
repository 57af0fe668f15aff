# Cross-builds for Linux on another processor with Debian's cross compilers, whose C library and
# runtime live under /usr/TRIPLET. Included by the toolchain file of each target, which names
# LUMENCTL_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and LUMENCTL_DEB_ARCHITECTURE (its Debian name).
# Programs built for the target run under qemu-user with that C library, for the tests as for
# anything CMake itself runs (and the package's tests read the emulator from the cache).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LUMENCTL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LUMENCTL_CROSS_TRIPLET}-g++)
set(LUMENCTL_CROSS_SYSROOT /usr/${LUMENCTL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${LUMENCTL_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMENCTL_QEMU} -L ${LUMENCTL_CROSS_SYSROOT} CACHE STRING
    "Runs the target's programs on this machine")
