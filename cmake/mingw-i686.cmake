# Toolchain: 32-bit Windows (the viewers' own architecture) with mingw-w64.
set(AMBRELT_MINGW_TRIPLE i686-w64-mingw32)
set(AMBRELT_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
