# Writes a script file as a C++ string constant: cmake -DINPUT=x.js -DOUTPUT=x.h -P embed_script.cmake
file(READ ${INPUT} script)
string(FIND "${script}" ")embedded_script\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "#pragma once\n// Generated from bridge.js at build time.\ninline constexpr char kBridgeScript[] = R\"embedded_script(${script})embedded_script\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
