# macOS on 64-bit x86 (Intel Macs), compiled and linked by Zig (zig-macos.cmake), not run.
set(CORVANE_ZIG_TARGET x86_64-macos)
set(CORVANE_MACOS_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
