// Standard output on Windows: the bytes a C text stream would write, each
// batch in one WriteFile.
#include "platform/output.h"

#include <new>
#include <string>

#include "platform/windows/standard_output.h"
#include "platform/windows/windows_api.h"

namespace corvane {

namespace {
bool g_discard = false;
}  // namespace

void DiscardStandardOutput() { g_discard = true; }

bool WriteOutputLines(const char* lines, std::size_t size) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (g_discard || out == nullptr || out == INVALID_HANDLE_VALUE) return true;
    // The bytes a C text stream writes: every "\n" as "\r\n" (and so
    // "\r\n" as "\r\r\n"), all in one WriteFile, which a pipe takes whole.
    // Short of memory, the lines go out in pieces instead.
    std::string text;
    try {
        text.reserve(size + size / 8 + 16);
        for (std::size_t i = 0; i < size; ++i) {
            if (lines[i] == '\n') text += '\r';
            text += lines[i];
        }
    } catch (const std::bad_alloc&) {
        char piece[512];
        std::size_t fill = 0;
        for (std::size_t i = 0; i <= size; ++i) {
            if (i == size || fill + 2 > sizeof piece) {
                DWORD put = 0;
                for (std::size_t at = 0; at < fill; at += put) {
                    if (!WriteFile(out, piece + at, static_cast<DWORD>(fill - at), &put, nullptr) ||
                        put == 0) {
                        return false;
                    }
                }
                fill = 0;
            }
            if (i == size) break;
            if (lines[i] == '\n') piece[fill++] = '\r';
            piece[fill++] = lines[i];
        }
        return true;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD put = 0;
        if (!WriteFile(out, p, ask, &put, nullptr) || put == 0) return false;
        p += put;
        left -= put;
    }
    return true;
}


}  // namespace corvane
