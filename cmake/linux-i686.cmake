# Toolchain: 32-bit x86 Linux with Debian's i686 cross compiler. The kernel
# here runs no 32-bit programs; the preset runs them under qemu's user-mode
# emulation (scripts/i386-run).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(AMBRELT_I686_TRIPLE i686-linux-gnu)

set(CMAKE_C_COMPILER ${AMBRELT_I686_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${AMBRELT_I686_TRIPLE}-g++)

# The cross toolchain's own libraries; the build machine's are 64-bit.
set(CMAKE_FIND_ROOT_PATH /usr/${AMBRELT_I686_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
