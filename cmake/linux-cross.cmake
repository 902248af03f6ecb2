# Cross-compiling for another Linux processor with Debian's cross toolchains
# (g++-<triple>), the tests run under qemu-user. Included by the toolchain
# files that set CORVANE_CROSS_TRIPLE (aarch64-linux-gnu, ...) and
# CORVANE_CROSS_PROCESSOR (CMAKE_SYSTEM_PROCESSOR) and CORVANE_QEMU (qemu-aarch64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CORVANE_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${CORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CORVANE_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the target's programs through qemu-user with the target's C
# library from the cross toolchain (-L): no binfmt registration is needed.
# The tests that start the tool start it through the same command.
find_program(CORVANE_QEMU_PROGRAM NAMES ${CORVANE_QEMU} DOC "qemu-user, which runs the ${CORVANE_CROSS_TRIPLE} tests")
if(CORVANE_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_QEMU_PROGRAM} -L /usr/${CORVANE_CROSS_TRIPLE})
else()
  get_property(_corvane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT _corvane_in_try_compile AND (NOT DEFINED CORVANE_TESTS OR CORVANE_TESTS))
    message(FATAL_ERROR
      "No ${CORVANE_QEMU} found to run the ${CORVANE_CROSS_TRIPLE} tests. Install it with "
      "`scripts/deps cross` (Debian's qemu-user), point CORVANE_QEMU_PROGRAM at one, or "
      "configure with -DCORVANE_TESTS=OFF to build without the tests.")
  endif()
endif()
