# The Windows version resource (VERSIONINFO) of the shipped binaries: file and
# product version from project(), product name, a description and the
# copyright, compiled by mingw-w64's windres. Elsewhere nothing.
set(AMBRELT_COPYRIGHT "Copyright (C) 2026 the Ambrelt developers")

# The four numbers of a Windows version (major, minor, patch, tweak).
set(AMBRELT_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR}")
foreach(part PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    string(APPEND AMBRELT_RC_VERSION_COMMAS ",0")
  else()
    string(APPEND AMBRELT_RC_VERSION_COMMAS ",${PROJECT_VERSION_${part}}")
  endif()
endforeach()

# Gives target (a DLL or a program) its version resource with the description.
function(ambrelt_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(AMBRELT_RC_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(AMBRELT_RC_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  get_target_property(AMBRELT_RC_INTERNAL_NAME ${target} OUTPUT_NAME)
  if(NOT AMBRELT_RC_INTERNAL_NAME)
    set(AMBRELT_RC_INTERNAL_NAME ${target})
  endif()
  set(AMBRELT_RC_FILE_NAME ${AMBRELT_RC_INTERNAL_NAME}${suffix})
  set(AMBRELT_RC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
