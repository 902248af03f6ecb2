// The Windows file-name rules, checked on every platform.
#include "platform/windows/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    std::string name;
    bool valid;
};

class WindowsFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsFileNameTest, Decides) {
    EXPECT_EQ(corvane::IsValidWindowsFileName(GetParam().name), GetParam().valid)
        << "name \"" << GetParam().name << "\"";
}

using std::string_literals::operator""s;

// A test name from the case itself, the same on every run, so that ctest -R
// can select it: "Valid_" or "Refused_", then the name with every byte that
// is not a letter or digit written as _XX (hexadecimal).
std::string CaseName(const ::testing::TestParamInfo<NameCase>& info) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = info.param.valid ? "Valid_" : "Refused_";
    if (info.param.name.empty()) return text + "empty";
    for (const char c : info.param.name) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            text += c;
        } else {
            text += '_';
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsFileNameTest,
    ::testing::Values(
        // Ordinary names, including ones that only look like devices.
        NameCase{"Demo", true}, NameCase{"", true}, NameCase{"Caf\xC3\xA9", true},
        NameCase{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},
        NameCase{"NULL", true}, NameCase{"CONSOLE", true}, NameCase{"xNUL", true},
        NameCase{"NU L", true}, NameCase{" NUL", true}, NameCase{"COM", true},
        NameCase{"COM10", true}, NameCase{"LPTx", true}, NameCase{"COM\xC2\xB4", true},
        NameCase{"COM\xC2\xB9x", true}, NameCase{"CONIN", true}, NameCase{"CONOUT$x", true},
        NameCase{"Demo.NUL", true}, NameCase{"a.CON.b", true}, NameCase{".NUL", true},
        NameCase{"Demo ", true}, NameCase{"Demo.", true}, NameCase{"[]{}#%&'!~", true},
        NameCase{"\x7F", true},
        // Every device name, in any case, with an extension, trailing dots
        // and spaces.
        NameCase{"CON", false}, NameCase{"PRN", false}, NameCase{"AUX", false},
        NameCase{"NUL", false}, NameCase{"nul", false}, NameCase{"Nul", false},
        NameCase{"nul.", false}, NameCase{"NUL.x", false}, NameCase{"NUL..", false},
        NameCase{"NUL ", false}, NameCase{"NUL  .txt", false}, NameCase{"nul.tar.gz", false},
        NameCase{"COM0", false}, NameCase{"COM1", false}, NameCase{"com9", false},
        NameCase{"LPT0", false}, NameCase{"lpt1", false}, NameCase{"LPT1.txt", false},
        NameCase{"LPT9 ", false}, NameCase{"COM\xC2\xB9", false}, NameCase{"com\xC2\xB2", false},
        NameCase{"LPT\xC2\xB3.x", false}, NameCase{"CONIN$", false}, NameCase{"conout$", false},
        NameCase{"CONOUT$.log", false},
        // Forbidden characters, anywhere in the name.
        NameCase{"a<b", false}, NameCase{"a>b", false}, NameCase{"\"q\"", false},
        NameCase{"a|b", false}, NameCase{"what?", false}, NameCase{"*", false},
        NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"C:", false},
        NameCase{"tab\there", false}, NameCase{"\x01", false}, NameCase{"line\n", false},
        NameCase{"nul\x1F", false}, NameCase{"a\0b"s, false}),
    CaseName);

}  // namespace
