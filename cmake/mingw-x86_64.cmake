# Toolchain: 64-bit Windows with mingw-w64; its programs run under wine64 in the tests.
set(AMBRELT_MINGW_TRIPLE x86_64-w64-mingw32)
set(AMBRELT_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
