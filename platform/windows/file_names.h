// What Windows accepts as a file name: the rules CheckFileName applies on
// Windows (platform/files.h). Plain text rules, no system call: compiled on
// every platform, so that they are tested anywhere.
#pragma once

#include <string>

namespace corvane {

// False when Windows would not make `utf8Name` (plus an extension) an
// ordinary file: a reserved device name (CON, PRN, AUX, NUL, COM0-COM9,
// LPT0-LPT9, COM and LPT with a superscript 1, 2 or 3, CONIN$, CONOUT$),
// matched on the part before the first dot with trailing spaces ignored and
// in any letter case, so "nul", "NUL.x" and "Con .txt" all name the device;
// or a name holding a character Windows forbids in names: < > " | ? *, the
// path characters / \ :, or a control character (below U+0020).
bool IsValidWindowsFileName(const std::string& utf8Name);

}  // namespace corvane
