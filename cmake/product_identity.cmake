# The product's identity, defined once: the program, its version block and manifest, the
# installer and the tests all take it from here. The version is project(VERSION).
set(LUMIREK_PRODUCT_NAME "Lumirek")
set(LUMIREK_COMPANY_NAME "Lumirek")
# The main window's caption: a second instance finds the first by it, the version block and the
# Start menu shortcut carry it as the description.
set(LUMIREK_WINDOW_TITLE "Lumirek — ИИ-озвучка пультов EdgeTX / OpenTX")
# The application user model ID: the taskbar groups the window with a pinned shortcut by it.
set(LUMIREK_APPLICATION_ID "ru.lumirek.desktop")
# Marks a running instance; "Local\" makes it one per logon. The installer waits for it to go.
set(LUMIREK_SINGLE_INSTANCE_MUTEX "Local\\LumirekDesktopSingleton")
# The hidden window of a Lumirek in the browser fallback: a new start and the installer find it by
# its class.
set(LUMIREK_FALLBACK_WINDOW_CLASS "LumirekBrowserFallback")

# A version block holds four 16-bit numbers; a missing part of project(VERSION) counts as 0.
set(LUMIREK_VERSION_PARTS)
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  if(number GREATER 65535)
    message(FATAL_ERROR "project(VERSION ${PROJECT_VERSION}): each part must be at most 65535")
  endif()
  math(EXPR number "${number}")  # drops leading zeros, which the resource compiler reads as octal
  list(APPEND LUMIREK_VERSION_PARTS ${number})
endforeach()
list(JOIN LUMIREK_VERSION_PARTS "." LUMIREK_FILE_VERSION)
list(JOIN LUMIREK_VERSION_PARTS "," LUMIREK_FILE_VERSION_COMMAS)
set(LUMIREK_VERSION "${PROJECT_VERSION}")

# The texts go between double quotes in C, RC, NSIS and JSON: none may hold a quote, a line break
# or NSIS's variable sign. A backslash is doubled for C, RC and JSON; NSIS takes it as it is.
foreach(name PRODUCT_NAME COMPANY_NAME WINDOW_TITLE APPLICATION_ID SINGLE_INSTANCE_MUTEX FALLBACK_WINDOW_CLASS VERSION)
  if(LUMIREK_${name} MATCHES "[\"\n\r$]")
    message(FATAL_ERROR "LUMIREK_${name} must not hold a double quote, a dollar sign or a line break")
  endif()
  string(REPLACE "\\" "\\\\" LUMIREK_${name}_ESCAPED "${LUMIREK_${name}}")
endforeach()

set(LUMIREK_IDENTITY_DIR ${PROJECT_BINARY_DIR}/generated/product)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_identity.h.in ${LUMIREK_IDENTITY_DIR}/product_identity.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_identity.nsh.in ${LUMIREK_IDENTITY_DIR}/product_identity.nsh @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_identity.json.in ${LUMIREK_IDENTITY_DIR}/product_identity.json @ONLY)
set(LUMIREK_IDENTITY_HEADER ${LUMIREK_IDENTITY_DIR}/product_identity.h)
set(LUMIREK_IDENTITY_NSH ${LUMIREK_IDENTITY_DIR}/product_identity.nsh)
set(LUMIREK_IDENTITY_JSON ${LUMIREK_IDENTITY_DIR}/product_identity.json)

# For C++ and the resource compiler: #include "product_identity.h".
add_library(lum_product_identity INTERFACE)
target_include_directories(lum_product_identity INTERFACE ${LUMIREK_IDENTITY_DIR})
