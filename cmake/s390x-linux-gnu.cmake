# Linux on IBM Z (64-bit, big-endian): Debian's g++-s390x-linux-gnu, tests under qemu-s390x.
set(CORVANE_CROSS_TRIPLE s390x-linux-gnu)
set(CORVANE_CROSS_PROCESSOR s390x)
set(CORVANE_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
