# What cmake --install puts in place. Linux: ambrelt-host in bin/ with the
# plug-in and the stand-in beside it, where the host finds them by default,
# and the example patch files. Windows (the 64-bit tree with the host): the
# release archive Ambrelt-<version>-windows.zip made by CPack, with both DLLs
# and both hosts (the 32-bit ones from the windows-x86 tree), the examples
# and the user's README.txt (docs/user-guide.md as plain text), text files
# with Windows line ends.
include(GNUInstallDirs)
set(examples_source ${PROJECT_SOURCE_DIR}/examples)

if(NOT WIN32)
  install(TARGETS Ambrelt ambrelt-standin LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(AMBRELT_BUILD_HOST)
    install(TARGETS ambrelt-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_target_properties(ambrelt-host PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(DIRECTORY ${examples_source}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ambrelt/examples)
  return()
endif()
# The 32-bit tree's files travel in the 64-bit tree's archive.
if(NOT AMBRELT_BUILD_HOST OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

set(AMBRELT_X86_PLUGIN "${PROJECT_SOURCE_DIR}/build/windows-x86/plugin/Ambrelt.dll"
    CACHE FILEPATH "The 32-bit Ambrelt.dll of the windows-x86 tree, which the archive carries")
set(AMBRELT_X86_HOST "${PROJECT_SOURCE_DIR}/build/windows-x86/plugin/ambrelt-host.exe"
    CACHE FILEPATH "The 32-bit ambrelt-host.exe of the windows-x86 tree, which the archive carries")
foreach(file ${AMBRELT_X86_PLUGIN} ${AMBRELT_X86_HOST})
  install(CODE "
    if(NOT EXISTS \"${file}\")
      message(FATAL_ERROR \"No ${file}: build the windows-x86 preset first\")
    endif()")
endforeach()
install(FILES ${AMBRELT_X86_PLUGIN} ${AMBRELT_X86_HOST} DESTINATION x86)
install(TARGETS Ambrelt ambrelt-host RUNTIME DESTINATION x64)

# Notepad before Windows 10 shows a file with Unix line ends as one line.
set(text ${CMAKE_BINARY_DIR}/release-text)
file(GLOB_RECURSE examples RELATIVE ${examples_source} CONFIGURE_DEPENDS ${examples_source}/*)
foreach(example ${examples})
  configure_file(${examples_source}/${example} ${text}/examples/${example} @ONLY NEWLINE_STYLE CRLF)
endforeach()
# The users' README.txt is the user guide, as plain text.
include(${CMAKE_CURRENT_LIST_DIR}/PlainText.cmake)
set(user_guide ${PROJECT_SOURCE_DIR}/docs/user-guide.md)
ambrelt_markdown_to_text(${user_guide} ${text}/README.txt ${PROJECT_VERSION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${user_guide})
install(DIRECTORY ${text}/examples DESTINATION .)
install(FILES ${text}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# CPack changes CPACK_PACKAGE_FILE_NAME for its source package: the tests use this name.
set(AMBRELT_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows")
set(CPACK_PACKAGE_FILE_NAME ${AMBRELT_PACKAGE_FILE_NAME})
# The archive's top level is what the user copies from: x86\, x64\, ...
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
