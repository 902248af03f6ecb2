# Cross-compiling Corvane.exe for 32-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-i686), tested under 32-bit Wine (Debian's wine32).
set(CORVANE_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
