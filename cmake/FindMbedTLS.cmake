# Finds mbed TLS 2.x (Debian ships neither a pkg-config nor a CMake file).
# Prefers the static archives so that update carries its own copy.
find_path(MbedTLS_INCLUDE_DIR mbedtls/version.h)
find_library(MbedTLS_CRYPTO_LIBRARY NAMES libmbedcrypto.a mbedcrypto)
find_library(MbedTLS_X509_LIBRARY NAMES libmbedx509.a mbedx509)
find_library(MbedTLS_TLS_LIBRARY NAMES libmbedtls.a mbedtls)
if(MbedTLS_INCLUDE_DIR AND EXISTS ${MbedTLS_INCLUDE_DIR}/mbedtls/version.h)
  file(STRINGS ${MbedTLS_INCLUDE_DIR}/mbedtls/version.h _v REGEX "#define MBEDTLS_VERSION_STRING +\"")
  string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" MbedTLS_VERSION "${_v}")
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MbedTLS REQUIRED_VARS MbedTLS_INCLUDE_DIR MbedTLS_CRYPTO_LIBRARY
  VERSION_VAR MbedTLS_VERSION)
if(MbedTLS_FOUND AND NOT TARGET MbedTLS::mbedcrypto)
  add_library(MbedTLS::mbedcrypto UNKNOWN IMPORTED)
  set_target_properties(MbedTLS::mbedcrypto PROPERTIES IMPORTED_LOCATION ${MbedTLS_CRYPTO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MbedTLS_INCLUDE_DIR})
  if(MbedTLS_X509_LIBRARY)
    add_library(MbedTLS::mbedx509 UNKNOWN IMPORTED)
    set_target_properties(MbedTLS::mbedx509 PROPERTIES IMPORTED_LOCATION ${MbedTLS_X509_LIBRARY}
      INTERFACE_LINK_LIBRARIES MbedTLS::mbedcrypto)
  endif()
endif()
