# Cross-compiling for 32-bit ARM Linux with hardware floating point (ARMv7:
# a Raspberry Pi 2 or later with a 32-bit system; the ARMv6 Pi 1 and Zero
# cannot run it) with Debian's cross compiler and the :armhf libraries of
# multiarch. The program stays dynamically linked. Tests run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_STRIP arm-linux-gnueabihf-strip)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/arm-linux-gnueabihf/cmake)
# The arm libc and loader are the multiarch ones (libc6:armhf): qemu finds
# them where the system does.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
