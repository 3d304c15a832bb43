# Debian packages made by `cpack -G DEB` in a build directory: the armhf
# build packs the device's tool, the host build the package producer for
# the firmware engineers' machines (and its own tool, for the simulator).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME update)
set(CPACK_PACKAGE_VENDOR "NVR firmware team")
set(CPACK_PACKAGE_CONTACT "NVR firmware team <firmware@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware-update tool of the NVR")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEVICE_PACKAGE_NAME nvr-update)
set(CPACK_DEBIAN_DEVICE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_DEVICE_DESCRIPTION "firmware-update tool of the NVR
 Fetches, checks, decrypts and writes firmware packages (Program.bin); holds
 the flashcp, flash_eraseall and aes_decrypt applets (update APPLET ...).")
set(CPACK_DEBIAN_HOST_PACKAGE_NAME fwpack)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_HOST_DESCRIPTION "package producer for the NVR's update tool
 Builds, encrypts, signs, inspects and extracts Program.bin packages.")
# Only libc is linked dynamically (libcurl is loaded when HTTP is used).
set(CPACK_DEBIAN_DEVICE_PACKAGE_DEPENDS "libc6 (>= 2.34)")
set(CPACK_DEBIAN_DEVICE_PACKAGE_SUGGESTS "libcurl4")
set(CPACK_DEBIAN_HOST_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_COMPONENTS_ALL device)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
else()
  set(CPACK_COMPONENTS_ALL device host)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
