# 32-bit ARM Linux with hardware floating point (Debian armhf: Raspberry Pi 2 and later with a
# 32-bit system).
set(LUMENCTL_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LUMENCTL_DEB_ARCHITECTURE armhf)
set(LUMENCTL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes, for every std::vector iterator passed by value, that GCC 7.1 changed how this
# target passes such arguments: a note for mixing objects of older compilers, which this build
# never does.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
