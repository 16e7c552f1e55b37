# Cross-building for Windows with mingw-w64; the including toolchain file sets
# AMBRELT_MINGW_TRIPLE and AMBRELT_MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${AMBRELT_MINGW_PROCESSOR})

# The -posix variants: GoogleTest needs the C++ thread support they carry.
set(CMAKE_C_COMPILER ${AMBRELT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AMBRELT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AMBRELT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AMBRELT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC, C++ and thread run-times go inside every binary, so that the DLL
# and the test programs need nothing beyond the DLLs Windows itself ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Release builds ship without the symbol table.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
