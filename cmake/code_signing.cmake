# Authenticode signing of what the build ships: Lumirek.exe, the uninstaller and the installer,
# signed with Debian's osslsigncode. The certificate and key are named by the cache variables
# below, which take their first values from the environment variables of the same names; they
# live outside the repository. The key's password is never a cache variable: the signing step
# reads it at build time from LUMIREK_SIGN_PASSWORD_FILE (a file holding it) or
# LUMIREK_SIGN_PASSWORD, and hands it to osslsigncode on a pipe, out of command lines and logs.
#
# After inclusion LUMIREK_SIGN_SCRIPT names the script that signs one file in place (empty when
# nothing is signed) and LUMIREK_SIGN_INPUTS the files that a change of signer must re-sign.
set(LUMIREK_SIGN_CERT "$ENV{LUMIREK_SIGN_CERT}" CACHE FILEPATH
    "Code-signing certificate: PEM or DER certificates with LUMIREK_SIGN_KEY, or a .pfx/.p12 bundle; empty: nothing is signed")
set(LUMIREK_SIGN_KEY "$ENV{LUMIREK_SIGN_KEY}" CACHE FILEPATH
    "Private key of LUMIREK_SIGN_CERT (not needed for a .pfx/.p12 bundle)")
set(LUMIREK_SIGN_TIMESTAMP_URL "$ENV{LUMIREK_SIGN_TIMESTAMP_URL}" CACHE STRING
    "RFC 3161 timestamp server, so that signatures stay valid after the certificate expires; empty: no timestamp")

set(LUMIREK_SIGN_SCRIPT "")
set(LUMIREK_SIGN_INPUTS "")
if(NOT LUMIREK_SIGN_CERT)
  message(STATUS "Code signing: no certificate (LUMIREK_SIGN_CERT), "
                 "Lumirek.exe, the uninstaller and the installer are not signed")
  return()
endif()

find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "LUMIREK_SIGN_CERT is set but osslsigncode is missing (scripts/setup.sh installs it)")
endif()
if(LUMIREK_SIGN_CERT MATCHES "\\.([pP][fF][xX]|[pP]12)$")
  set(LUMIREK_SIGN_PKCS12 TRUE)
  set(LUMIREK_SIGN_KEY "")
else()
  set(LUMIREK_SIGN_PKCS12 FALSE)
  if(NOT LUMIREK_SIGN_KEY)
    message(FATAL_ERROR "LUMIREK_SIGN_CERT names certificates without a key: set LUMIREK_SIGN_KEY too")
  endif()
endif()
foreach(file IN ITEMS "${LUMIREK_SIGN_CERT}" "${LUMIREK_SIGN_KEY}")
  if(file AND NOT EXISTS "${file}")
    message(FATAL_ERROR "Code signing: ${file} does not exist")
  endif()
endforeach()
# The values stand between single quotes in the generated shell script.
foreach(name OSSLSIGNCODE LUMIREK_SIGN_CERT LUMIREK_SIGN_KEY LUMIREK_SIGN_TIMESTAMP_URL)
  if("${${name}}" MATCHES "['\n\r]")
    message(FATAL_ERROR "${name} must not hold a single quote or a line break")
  endif()
endforeach()

set(LUMIREK_SIGN_SCRIPT ${CMAKE_BINARY_DIR}/sign_file.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sign_file.sh.in ${LUMIREK_SIGN_SCRIPT} @ONLY)
set(LUMIREK_SIGN_INPUTS ${LUMIREK_SIGN_CERT} ${LUMIREK_SIGN_KEY} ${LUMIREK_SIGN_SCRIPT})
if(LUMIREK_SIGN_TIMESTAMP_URL)
  message(STATUS "Code signing: ${LUMIREK_SIGN_CERT}, timestamps from ${LUMIREK_SIGN_TIMESTAMP_URL}")
else()
  message(STATUS "Code signing: ${LUMIREK_SIGN_CERT}, without a timestamp")
endif()
