# Linux on 32-bit x86: Debian's g++-i686-linux-gnu, tests under qemu-i386.
set(CORVANE_CROSS_TRIPLE i686-linux-gnu)
set(CORVANE_CROSS_PROCESSOR i686)
set(CORVANE_QEMU qemu-i386)
# Linked statically: under qemu-i386 (7.2) the child of a fork() in a
# dynamically linked 32-bit program spins for good before it runs a line of
# its own, and the tests fork to start the tool. Static programs, and the
# tool started from them, run normally.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
