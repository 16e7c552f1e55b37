# The substitute host's libraries in a cross build (Windows, 32-bit Linux).
# Debian ships them for the machine's own architecture only: the header-only
# ones are taken from those packages (their own folders only, as /usr/include
# as a whole would hide the cross compiler's C library headers), and libdvbpsi
# is built here from Debian's source, which scripts/fetch-dvbpsi-source puts
# in place.
set(AMBRELT_DVBPSI_SOURCE "${PROJECT_SOURCE_DIR}/build/third-party/libdvbpsi"
    CACHE PATH "libdvbpsi's source tree, built with the cross compiler")
if(NOT EXISTS "${AMBRELT_DVBPSI_SOURCE}/src/dvbpsi.c")
  message(FATAL_ERROR "libdvbpsi's source is missing at ${AMBRELT_DVBPSI_SOURCE}: run scripts/fetch-dvbpsi-source")
endif()

set(staged "${CMAKE_CURRENT_BINARY_DIR}/staged-include")
file(MAKE_DIRECTORY "${staged}/dvbpsi")
foreach(folder CLI nlohmann)
  if(NOT EXISTS "/usr/include/${folder}")
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK "/usr/include/${folder}" "${staged}/${folder}" SYMBOLIC)
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE "${staged}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${staged}")

# libdvbpsi: the headers under dvbpsi/ as Debian installs them, and the PAT,
# PMT, SDT and EIT decoders with what they need (the SDT's and EIT's through
# the demultiplexer, the service names through the service descriptor's decoder).
enable_language(C)
file(GLOB dvbpsi_headers "${AMBRELT_DVBPSI_SOURCE}/src/*.h" "${AMBRELT_DVBPSI_SOURCE}/src/tables/*.h"
     "${AMBRELT_DVBPSI_SOURCE}/src/descriptors/*.h")
file(COPY ${dvbpsi_headers} DESTINATION "${staged}/dvbpsi")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/dvbpsi-config/config.h"
     "#define HAVE_ASPRINTF 1\n#define HAVE_INTTYPES_H 1\n#define HAVE_STDINT_H 1\n"
     "#define HAVE_STDBOOL_H 1\n#define HAVE_VARIADIC_MACROS 1\n")
add_library(ambrelt_dvbpsi STATIC
  "${AMBRELT_DVBPSI_SOURCE}/src/dvbpsi.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/psi.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/descriptor.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/demux.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/tables/pat.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/tables/pmt.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/tables/sdt.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/tables/eit.c"
  "${AMBRELT_DVBPSI_SOURCE}/src/descriptors/dr_48.c"
)
target_include_directories(ambrelt_dvbpsi PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/dvbpsi-config"
                           "${AMBRELT_DVBPSI_SOURCE}/src")
# mingw-w64 declares vasprintf only for GNU sources.
target_compile_definitions(ambrelt_dvbpsi PRIVATE _GNU_SOURCE)
target_compile_options(ambrelt_dvbpsi PRIVATE -w)
target_include_directories(ambrelt_dvbpsi INTERFACE "${staged}")
add_library(PkgConfig::DVBPSI ALIAS ambrelt_dvbpsi)
