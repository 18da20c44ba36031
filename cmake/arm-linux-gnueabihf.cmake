# Cross-compiling for 32-bit ARM Linux with hardware floating point (ARMv7:
# a Raspberry Pi 2 or later with a 32-bit system; the ARMv6 Pi 1 and Zero
# cannot run it) with the :armhf libraries of multiarch.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
