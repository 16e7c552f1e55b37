# One library per layer of the source tree. Sources include headers by their
# folder ("channel/UTuner.h"), and a folder's headers are reachable only from
# targets that link its layer: each layer has an include root of its own that
# holds nothing but a link to its folder. A wrong-way include therefore fails
# to build.

# Makes target expose folder (relative to the source root) to itself and to
# everything that links it.
function(ambrelt_layer_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  cmake_path(GET folder PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
