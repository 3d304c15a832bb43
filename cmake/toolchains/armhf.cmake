# Cross build for the device: 32-bit ARM, EABI5, hard-float, with Debian's
# cross compiler and the armhf multiarch -dev packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Test programs run under user-mode emulation, on the armhf multiarch C
# library: with the cross toolchain's own libc copy, qemu-arm 7.2 crashes in
# the first pthread_create. Only the C++ runtime comes from the toolchain.
set(_qemu_libs ${CMAKE_BINARY_DIR}/qemu-libs)
file(MAKE_DIRECTORY ${_qemu_libs})
foreach(_lib libstdc++.so.6 libgcc_s.so.1)
  file(CREATE_LINK /usr/arm-linux-gnueabihf/lib/${_lib} ${_qemu_libs}/${_lib} SYMBOLIC)
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/;-E;LD_LIBRARY_PATH=${_qemu_libs})
