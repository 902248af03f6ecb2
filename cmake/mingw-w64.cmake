# Cross-compiling Corvane.exe for 64-bit Windows with Debian's mingw-w64
# (mingw-w64-i686.cmake sets the 32-bit processor and includes this file).
# The posix thread model: GoogleTest needs std::mutex.
if(NOT CORVANE_MINGW_PROCESSOR)
  set(CORVANE_MINGW_PROCESSOR x86_64)
endif()
set(_corvane_triple ${CORVANE_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${CORVANE_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${_corvane_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_corvane_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_corvane_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_corvane_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the Windows executables under Wine. Debian's `wine` package
# puts `wine` on PATH; `wine64` alone installs its loader in /usr/lib/wine
# only. Set CORVANE_WINE to use another one.
# The 64-bit build prefers wine64: with 32-bit Wine installed too, Debian's
# `wine` starts the 32-bit loader first, which some kernels cannot run.
if(CORVANE_MINGW_PROCESSOR STREQUAL "x86_64")
  set(_corvane_wines wine64 wine wine-stable)
else()
  set(_corvane_wines wine wine-stable)
endif()
find_program(CORVANE_WINE NAMES ${_corvane_wines}
  PATHS /usr/lib/wine
  DOC "Wine, which runs the Windows tests")
if(CORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE})
else()
  # Without an emulator CTest would start the .exe files as shell scripts and
  # every test would fail with a puzzling message; a build without tests
  # needs none. The compiler checks (try_compile) never run anything.
  get_property(_corvane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT _corvane_in_try_compile AND (NOT DEFINED CORVANE_TESTS OR CORVANE_TESTS))
    message(FATAL_ERROR
      "No Wine found to run the Windows tests (looked for wine, wine64 and wine-stable "
      "on PATH and in /usr/lib/wine). Install it with `scripts/deps windows` "
      "(Debian's wine package), point CORVANE_WINE at one, or configure with "
      "-DCORVANE_TESTS=OFF to build Corvane.exe without its tests.")
  endif()
endif()
