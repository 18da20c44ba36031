# Cross-compiling for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 with a
# 64-bit system) with Debian's cross compiler and the :arm64 libraries of
# multiarch. The program stays dynamically linked. Tests run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_STRIP aarch64-linux-gnu-strip)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The arm libraries sit in the host's /usr/lib/aarch64-linux-gnu, where the
# root path alone would not look for their CMake files.
list(APPEND CMAKE_PREFIX_PATH /usr/lib/aarch64-linux-gnu/cmake)
# The arm libc and loader are the multiarch ones (libc6:arm64): qemu finds
# them where the system does.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
