# lum_module_headers(TARGET MODULE): TARGET shows the headers of the module folder MODULE, as
# "MODULE/name.h", to itself and to the targets that link it, and nothing else of the repository.
# A build-tree folder holds only a link named MODULE to the module's folder, and is the target's
# public include folder, so an include of a module that a target does not link fails to compile.
function(lum_module_headers target module)
  set(folder ${PROJECT_BINARY_DIR}/module_headers/${module})
  if(NOT IS_SYMLINK ${folder}/${module})
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${module} ${folder}/${module} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${folder})
  else()
    target_include_directories(${target} PUBLIC ${folder})
  endif()
endfunction()
