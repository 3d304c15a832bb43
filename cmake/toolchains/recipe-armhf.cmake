# Cross build for the device as a build system's recipe sets it up, reduced
# to what Buildroot's toolchainfile.cmake and Yocto's toolchain.cmake both
# hold: system, processor (uname -m of the device), compilers and the root
# that find_* searches. No library architecture, no pkg-config settings
# (a recipe's environment points pkg-config at its sysroot), no emulator:
# the tests stay off. scripts/test's recipe phase builds with it; the
# developers' cross build is armhf.cmake.
#
# Debian's cross compiler finds the armhf multiarch headers and libraries
# itself, so the searched root is / (and the toolchain's own tree), whose
# lib/arm-linux-gnueabihf CMake searches by the library architecture it
# reads from the compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
