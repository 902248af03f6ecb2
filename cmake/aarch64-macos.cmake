# macOS on 64-bit ARM (Apple silicon), compiled and linked by Zig (zig-macos.cmake), not run.
set(CORVANE_ZIG_TARGET aarch64-macos)
set(CORVANE_MACOS_PROCESSOR arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
