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

# The programs name the toolchain's own loader and libraries, so that qemu
# runs them without its -L prefix: that prefix also stands in for every
# absolute name found under it, "/" itself among them, which would hide the
# real root from a path walked from "/".
set(i686_libraries /usr/${AMBRELT_I686_TRIPLE}/lib)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=${i686_libraries}/ld-linux.so.2 -Wl,-rpath,${i686_libraries}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath,${i686_libraries}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath,${i686_libraries}")
