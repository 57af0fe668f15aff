# 64-bit ARM Linux (Debian arm64: Raspberry Pi 3 and later with a 64-bit system).
set(LUMENCTL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LUMENCTL_DEB_ARCHITECTURE arm64)
set(LUMENCTL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
