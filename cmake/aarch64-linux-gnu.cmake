# Linux on 64-bit ARM (little-endian): Debian's g++-aarch64-linux-gnu, tests under qemu-aarch64.
set(CORVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(CORVANE_CROSS_PROCESSOR aarch64)
set(CORVANE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
