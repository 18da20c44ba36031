# What the ARM Linux toolchain files share: Debian's cross compiler for
# CROSS_TRIPLET and the libraries of multiarch for it, found in the host's
# /usr/lib/CROSS_TRIPLET. The program stays dynamically linked. Tests run
# under CROSS_EMULATOR (qemu-user), with the multiarch libc and loader,
# which qemu finds where the system does.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_STRIP ${CROSS_TRIPLET}-strip)
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET} /usr/lib/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The root path alone would not look for the libraries' CMake files there.
list(APPEND CMAKE_PREFIX_PATH /usr/lib/${CROSS_TRIPLET}/cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR})
