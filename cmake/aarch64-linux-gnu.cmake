# Cross-compiling for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 with a
# 64-bit system) with the :arm64 libraries of multiarch.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
