include_guard(GLOBAL)
# The four cloud mirror origins that the offline start page probes, in probing order, and their
# required schemes. A release build sets the real ones, for example:
#   cmake -DLUMIREK_MIRROR_1=https://... -DLUMIREK_MIRROR_2=http://... ...
# The defaults are placeholders under the reserved example domain.
set(LUMIREK_MIRROR_1 "https://lumirek.example" CACHE STRING "Cloud mirror 1: the primary site (https)")
set(LUMIREK_MIRROR_2 "http://mirror-a.lumirek.example" CACHE STRING "Cloud mirror 2: mirror A (http)")
set(LUMIREK_MIRROR_3 "http://mirror-b.lumirek.example" CACHE STRING "Cloud mirror 3: mirror B (http)")
set(LUMIREK_MIRROR_4 "https://app.lumirek.example" CACHE STRING "Cloud mirror 4: application platform (https)")

# The origins go into the start page's script between single quotes, unescaped, so a quote, a
# backslash or a line break would break out of the string; a path would break the health check.
function(lum_check_mirror number scheme)
  set(origin "${LUMIREK_MIRROR_${number}}")
  if(origin MATCHES "['\\\\\n\r]")
    message(FATAL_ERROR "LUMIREK_MIRROR_${number} must not hold a single quote, a backslash or a line break: ${origin}")
  endif()
  if(NOT origin MATCHES "^${scheme}://[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "LUMIREK_MIRROR_${number} must be an origin ${scheme}://host[:port] without a path: ${origin}")
  endif()
endfunction()
lum_check_mirror(1 https)
lum_check_mirror(2 http)
lum_check_mirror(3 http)
lum_check_mirror(4 https)

# The placeholders cannot reach a server: a release build stops on them, any other build warns.
option(LUMIREK_RELEASE "Build for release: every cloud mirror must be a real origin" OFF)
set(placeholder_mirrors "")
foreach(number 1 2 3 4)
  string(TOLOWER "${LUMIREK_MIRROR_${number}}" mirror_origin)
  if(mirror_origin MATCHES "^[a-z]+://([a-z0-9.-]+\\.)?lumirek\\.example\\.?(:[0-9]+)?$")
    list(APPEND placeholder_mirrors "LUMIREK_MIRROR_${number}=${LUMIREK_MIRROR_${number}}")
  endif()
endforeach()
if(placeholder_mirrors)
  list(JOIN placeholder_mirrors "\n  " placeholder_list)
  if(LUMIREK_RELEASE)
    message(FATAL_ERROR "A release build needs the real cloud mirrors; these are still the "
                        "placeholders under lumirek.example:\n  ${placeholder_list}\n"
                        "Set each with -DLUMIREK_MIRROR_<n>=<origin> (see README.md).")
  else()
    message(WARNING "Cloud mirrors under the placeholder domain lumirek.example: the offline "
                    "start page and the browser fallback of this build cannot reach a server "
                    "(a LUMIREK_RELEASE build refuses them):\n  ${placeholder_list}")
  endif()
endif()
