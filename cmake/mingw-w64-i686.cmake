# Cross-compiling Corvane.exe for 32-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-i686), tested under 32-bit Wine (Debian's wine32).
set(CORVANE_MINGW_PROCESSOR i686)
# Where the kernel runs no 32-bit x86 program, the tests run under 32-bit
# Wine's loader under qemu-i386, which `scripts/deps windows` sets up there.
execute_process(COMMAND /lib/ld-linux.so.2 --version
  RESULT_VARIABLE _corvane_runs_32bit OUTPUT_QUIET ERROR_QUIET)
if(NOT _corvane_runs_32bit EQUAL 0)
  find_program(CORVANE_WINE NAMES wine PATHS /usr/local/lib/corvane-wine32 NO_DEFAULT_PATH
    DOC "Wine, which runs the Windows tests")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
