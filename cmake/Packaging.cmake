# Debian packages made by `cpack -G DEB` in a build directory: the armhf
# build packs the device's tool, the host build the package producer for
# the firmware engineers' machines (and its own tool, for the simulator).
# Each package carries what Debian's policy asks of it (lintian clean):
# copyright, changelog.gz (a native package: the project is its own
# upstream), the manual page of its program, and the lintian overrides of
# the console messages that must stay as they are.
# An install (`cmake --install`, a recipe's `make install`) lays out the
# programs and their manual pages alone: copyright, changelog and lintian
# overrides are Debian's files, in components of their own (device_deb,
# host_deb) that a plain install leaves out and CPack puts into the
# program's package.
# A placeholder address (".example" is reserved for that): a release build
# sets the team's real one, which packaging/changelog's entries then carry too.
set(UPDATE_PACKAGE_MAINTAINER "NVR firmware team <firmware@nvr.example>" CACHE STRING
  "Maintainer field of the Debian packages")
set(_pkg_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
# The commands below write into it by shell redirection: Ninja makes an
# output's folder, Make does not.
file(MAKE_DIRECTORY ${_pkg_out})

# The changelog's newest entry is the version being packed.
file(STRINGS ${_pkg_dir}/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^update \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: newest entry \"${_top}\" is not version ${PROJECT_VERSION}")
endif()

# So is the title line of each manual page: project(VERSION) is the one
# place the release is written, the pages and the changelog are held to it.
foreach(_page update.8 fwpack.1)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${_page}.scd _title LIMIT_COUNT 1)
  string(REGEX REPLACE "\\..*" "" _name "${_page}")
  if(NOT _title MATCHES " \"${_name} ${PROJECT_VERSION}\" ")
    message(FATAL_ERROR "docs/man/${_page}.scd: title line \"${_title}\" does not name version ${PROJECT_VERSION}")
  endif()
endforeach()

find_program(UPDATE_GZIP gzip REQUIRED)
find_program(UPDATE_SCDOC scdoc)
# gzip -9n: best compression, no name or time stamp (reproducible).
set(_pkg_files)
function(_pkg_gzip src dst)
  add_custom_command(OUTPUT ${dst}
    COMMAND ${UPDATE_GZIP} -9n -c ${src} > ${dst}
    DEPENDS ${src} VERBATIM)
  set(_pkg_files ${_pkg_files} ${dst} PARENT_SCOPE)
endfunction()
_pkg_gzip(${_pkg_dir}/changelog ${_pkg_out}/changelog.gz)

# Manual pages: scdoc sources in docs/man, turned into roff and gzipped.
#   _pkg_man(NAME SECTION COMPONENT)
set(_man_sections)
function(_pkg_man name section component)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${name}.${section}.scd)
  set(roff ${_pkg_out}/${name}.${section})
  if(NOT UPDATE_SCDOC)
    message(WARNING "scdoc not found (scripts/bootstrap installs it): no manual page ${name}(${section})")
    return()
  endif()
  add_custom_command(OUTPUT ${roff}
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${UPDATE_SCDOC} -DIN=${src} -DOUT=${roff}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scdoc.cmake
    DEPENDS ${src} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scdoc.cmake VERBATIM)
  _pkg_gzip(${roff} ${roff}.gz)
  set(_pkg_files ${_pkg_files} PARENT_SCOPE)
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# The Debian files of one package: PACKAGE COMPONENT. They go into
# COMPONENT_deb, which a plain install leaves out and the package's group
# takes in (CPACK_COMPONENT_*_GROUP below).
set(_pkg_components)
function(_pkg_docs package component)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  set(deb ${component}_deb)
  install(FILES ${_pkg_dir}/copyright DESTINATION ${doc} COMPONENT ${deb} EXCLUDE_FROM_ALL)
  install(FILES ${_pkg_out}/changelog.gz DESTINATION ${doc} COMPONENT ${deb} EXCLUDE_FROM_ALL)
  if(EXISTS ${_pkg_dir}/${package}.lintian-overrides)
    install(FILES ${_pkg_dir}/${package}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      RENAME ${package} COMPONENT ${deb} EXCLUDE_FROM_ALL)
  endif()
  string(TOUPPER ${component} c)
  set(CPACK_COMPONENT_${c}_GROUP ${component} PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DEB_GROUP ${component} PARENT_SCOPE)
  set(_pkg_components ${_pkg_components} ${component} ${deb} PARENT_SCOPE)
endfunction()

if(TARGET update)
  _pkg_docs(nvr-update device)
  _pkg_man(update 8 device)
endif()
if(TARGET fwpack)
  _pkg_docs(fwpack host)
  _pkg_man(fwpack 1 host)
endif()
add_custom_target(package_docs ALL DEPENDS ${_pkg_files})
# The install tree of a program holds its manual page, so building the
# program by name (sim/demo, sim/try) makes it too, and the package's
# changelog.
foreach(_program update fwpack)
  if(TARGET ${_program})
    add_dependencies(${_program} package_docs)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME update)
set(CPACK_PACKAGE_VENDOR "NVR firmware team")
set(CPACK_PACKAGE_CONTACT "${UPDATE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every
# package's own description, as a second synopsis line.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE update)
set(CPACK_DEBIAN_DEVICE_PACKAGE_NAME nvr-update)
set(CPACK_DEBIAN_DEVICE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_DEVICE_DESCRIPTION "firmware-update tool of the NVR
The device's firmware-update tool: fetches a firmware package (Program.bin)
by TFTP, FTP, HTTP(S) or from a local directory, checks its board list,
versions, CRC-32 and RSA-signed digest, decrypts its sub-images and writes
kernel, application and boot loader to flash. The same program holds the
flashcp, flash_eraseall and aes_decrypt applets (update APPLET ...).")
# The host build's copy of the tool is the one the simulator's x86-64 board
# runs and the sandbox tests chroot; on a workstation a job would reboot it.
if(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_DEVICE_DESCRIPTION "NVR firmware-update tool, x86-64 build for the device simulator
The x86-64 build of the NVR's firmware-update tool, for the device
simulator's x86-64 board and for tests in a sandbox. It is not for the
NVR itself, which runs the armhf package.
.
Never run an update job (update -tftp, -ftp, -httpget or -local) on a
workstation or server: the job writes to the flash partitions it finds,
kills processes, sends SIGTERM to process 1 and reboots the machine, even
when it fails. Run it in the simulator (sim/run, sim/try of the source
tree) instead.")
endif()
set(CPACK_DEBIAN_HOST_PACKAGE_NAME fwpack)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_HOST_DESCRIPTION "package producer for the NVR's update tool
fwpack builds, encrypts, signs, inspects and extracts the firmware packages
(Program.bin) that the NVR's update tool installs, reproducibly, with the
signing key on the same machine or on a separate signer.")
# Only libc is linked dynamically (libcurl is loaded when HTTP is used).
set(CPACK_DEBIAN_DEVICE_PACKAGE_DEPENDS "libc6 (>= 2.34)")
set(CPACK_DEBIAN_DEVICE_PACKAGE_SUGGESTS "libcurl4")
set(CPACK_DEBIAN_HOST_PACKAGE_SHLIBDEPS ON)
# The packages of the programs this build makes (a cross build: the
# device's tool).
set(CPACK_COMPONENTS_ALL ${_pkg_components})
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
