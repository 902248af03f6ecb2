# Linux on 32-bit x86: Debian's g++-i686-linux-gnu, tests under qemu-i386.
set(CORVANE_CROSS_TRIPLE i686-linux-gnu)
set(CORVANE_CROSS_PROCESSOR i686)
set(CORVANE_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
