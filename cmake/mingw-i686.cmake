# Toolchain: 32-bit Windows (the viewers' own architecture) with mingw-w64.
set(AMBRELT_MINGW_TRIPLE i686-w64-mingw32)
set(AMBRELT_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
# GCC 12 warns of overlapping copies that cannot happen inside std::string's
# operator+ when it inlines it at -O3 for i686 (GCC bug 105651; the host's
# messages hit it): shown, but not an error.
set(CMAKE_CXX_FLAGS_INIT "-Wno-error=restrict")
