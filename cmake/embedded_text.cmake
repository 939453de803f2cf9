# lum_embed_text(INPUT NAME HEADER): generates HEADER, which holds the text file INPUT (a script,
# a page, a style sheet of the tree) as the C++ string constant NAME, whenever INPUT changes.
function(lum_embed_text input name header)
  get_filename_component(source ${input} NAME)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${header} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${source}")
endfunction()
