# Writes a text file of the tree (a script, a page, a style sheet) as a C++ string constant:
# cmake -DINPUT=x.js -DOUTPUT=x.h -DNAME=kConstant -P embed_text.cmake
file(READ ${INPUT} text)
string(FIND "${text}" ")embedded_text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
get_filename_component(source ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "#pragma once\n// Generated from ${source} at build time.\ninline constexpr char ${NAME}[] = R\"embedded_text(${text})embedded_text\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
