// Character sets as each platform converts them: iconv on POSIX, the code
// page calls on Windows.
#pragma once

#include <memory>
#include <string>

namespace corvane {

// The code page of the system's narrow text, Windows' ANSI code page; 0
// where there is none.
unsigned SystemCodePage();

// UTF-8 text as the system's narrow text shows it: on Windows in the ANSI
// code page (as Windows converts it, best fit included: "L" for U+0141, L
// with stroke), a lone surrogate of a Windows name as "\ud800"; elsewhere
// as it is.
std::string SystemText(const std::string& utf8);

// One character set's conversions, each call on its own piece of text.
class CharsetCodec {
public:
    // The set by its Windows code page number and its name for iconv;
    // nullptr when the system cannot convert between UTF-8 and the set.
    static std::unique_ptr<CharsetCodec> Open(unsigned codePage, const std::string& iconvName);
    virtual ~CharsetCodec() = default;
    // `utf8` in the set, no best fit; false when the set has no form for
    // some character of it.
    virtual bool Encode(const std::string& utf8, std::string& bytes) = 0;
    // `bytes` of the set as UTF-8; false unless they are whole, valid
    // characters.
    virtual bool Decode(const std::string& bytes, std::string& utf8) = 0;
};

}  // namespace corvane
