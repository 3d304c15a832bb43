# Hardening of the shipped programs, as Debian builds a root tool that reads
# network input: the flags of `dpkg-buildflags` with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all for the architecture being built
# (armhf when cross compiling), that is
#   -fstack-protector-strong, -D_FORTIFY_SOURCE=2, -Wformat
#   -Werror=format-security, -Wl,-z,relro -Wl,-z,now,
# plus PIE (built into Debian's compilers, made explicit here) and
# -fstack-clash-protection, which dpkg adds only from 1.22 on (Debian 12 has
# 1.21). Without dpkg-buildflags the same set is used, and so it is in a
# cross build for a target that is no Debian architecture (a Buildroot or
# Yocto toolchain), where dpkg would answer for the build host.
#
# update_harden(TARGET...) applies them to the given targets: compile flags
# to every target, link flags to executables. The optimisation and debug
# flags stay the build type's. _FORTIFY_SOURCE is left out where it cannot
# work or gets in the way: without optimisation (Debug, where glibc warns
# and checks nothing) and in the sanitizer build (AddressSanitizer checks
# those calls itself, and the fortified variants hide them from it).
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

set(_hardening_arch "")
find_program(UPDATE_DPKG_BUILDFLAGS dpkg-buildflags)
find_program(UPDATE_DPKG_ARCHITECTURE dpkg-architecture)
if(CMAKE_CROSSCOMPILING AND UPDATE_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${UPDATE_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE _hardening_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

function(_hardening_query what out)
  set(_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
  if(_hardening_arch)
    list(APPEND _env DEB_HOST_ARCH=${_hardening_arch})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${UPDATE_DPKG_BUILDFLAGS} --get ${what}
    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    set(_flags "")
  endif()
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  # Keep the hardening: optimisation, debug information and dpkg's file
  # prefix map (the directory dpkg-buildflags ran in) are the build's own.
  list(FILTER _flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
  set(${out} ${_flags} PARENT_SCOPE)
endfunction()

if(UPDATE_DPKG_BUILDFLAGS AND (_hardening_arch OR NOT CMAKE_CROSSCOMPILING))
  _hardening_query(CPPFLAGS UPDATE_HARDEN_CPPFLAGS)
  _hardening_query(CXXFLAGS UPDATE_HARDEN_CXXFLAGS)
  _hardening_query(LDFLAGS UPDATE_HARDEN_LDFLAGS)
endif()
if(NOT UPDATE_HARDEN_CXXFLAGS)
  set(UPDATE_HARDEN_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(UPDATE_HARDEN_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(UPDATE_HARDEN_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
if(NOT "-fstack-clash-protection" IN_LIST UPDATE_HARDEN_CXXFLAGS)
  check_cxx_compiler_flag(-fstack-clash-protection UPDATE_HAVE_STACK_CLASH)
  if(UPDATE_HAVE_STACK_CLASH)
    list(APPEND UPDATE_HARDEN_CXXFLAGS -fstack-clash-protection)
  endif()
endif()
# -Wdate-time is a reproducibility warning, not a protection; the build date
# comes from the build configuration here.
list(REMOVE_ITEM UPDATE_HARDEN_CPPFLAGS -Wdate-time)
set(_fortify ${UPDATE_HARDEN_CPPFLAGS})
list(FILTER _fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER UPDATE_HARDEN_CPPFLAGS EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
if(UPDATE_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_fortify "")
endif()
# The flags differ between C and C++ only in the language; the product code
# is C++ throughout.
set(UPDATE_HARDEN_COMPILE ${UPDATE_HARDEN_CPPFLAGS} ${_fortify} ${UPDATE_HARDEN_CXXFLAGS})
if(NOT _hardening_arch)
  set(_hardening_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
string(REPLACE ";" " " _shown "${UPDATE_HARDEN_COMPILE};${UPDATE_HARDEN_LDFLAGS}")
message(STATUS "hardening for ${_hardening_arch}: ${_shown} PIE")

function(update_harden)
  foreach(_t IN LISTS ARGN)
    target_compile_options(${_t} PRIVATE ${UPDATE_HARDEN_COMPILE})
    set_target_properties(${_t} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      target_link_options(${_t} PRIVATE ${UPDATE_HARDEN_LDFLAGS})
    endif()
  endforeach()
endfunction()
