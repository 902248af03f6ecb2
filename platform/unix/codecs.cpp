// Character sets on POSIX systems, through the C library's iconv.
#include "platform/codecs.h"

#include <cerrno>
#include <new>

#include <iconv.h>

namespace corvane {

unsigned SystemCodePage() { return 0; }

std::string SystemText(const std::string& utf8) { return utf8; }

namespace {

// The C library's iconv, one conversion descriptor each way. No
// transliteration: a character the set lacks is an error, never a look-alike.
class IconvCodec final : public CharsetCodec {
public:
    IconvCodec(iconv_t toSet, iconv_t fromSet, unsigned codePage)
        : toSet_(toSet), fromSet_(fromSet), codePage_(codePage) {}
    ~IconvCodec() override {
        ::iconv_close(toSet_);
        ::iconv_close(fromSet_);
    }
    IconvCodec(const IconvCodec&) = delete;
    IconvCodec& operator=(const IconvCodec&) = delete;

    bool Encode(const std::string& utf8, std::string& bytes) override {
        if (Cp1252Hole(utf8, bytes, false)) return true;
        return Convert(toSet_, utf8, bytes);
    }
    bool Decode(const std::string& bytes, std::string& utf8) override {
        if (Cp1252Hole(bytes, utf8, true)) return true;
        return Convert(fromSet_, bytes, utf8);
    }

private:
    // The C library leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D of CP1252
    // undefined; Windows, whose layout the handheld's is, maps each to the
    // C1 control of the same number, both ways. True when `in` is one side
    // of such a pair (a byte when decoding, its control when encoding), with
    // the other side in `out`.
    bool Cp1252Hole(const std::string& in, std::string& out, bool decoding) const {
        if (codePage_ != 1252) return false;
        for (const char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
            const std::string byte(1, b);
            const std::string control = {'\xC2', b};
            if (in == (decoding ? byte : control)) {
                out = decoding ? control : byte;
                return true;
            }
        }
        return false;
    }

    // All of `in`, then the end of any shift state. A conversion iconv
    // counts as irreversible (a look-alike) fails as an invalid one does.
    static bool Convert(iconv_t cd, const std::string& in, std::string& out) {
        out.clear();
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* from = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buffer[256];
        for (bool flushing = false;;) {
            char* to = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t r = flushing ? ::iconv(cd, nullptr, nullptr, &to, &room)
                                           : ::iconv(cd, &from, &left, &to, &room);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                return false;
            }
            if (r != 0) return false;
            if (flushing) return true;
            if (left == 0) flushing = true;
        }
    }

    iconv_t toSet_;
    iconv_t fromSet_;
    unsigned codePage_;
};

}  // namespace

std::unique_ptr<CharsetCodec> CharsetCodec::Open(unsigned codePage, const std::string& iconvName) {
    const iconv_t none = reinterpret_cast<iconv_t>(-1);
    const iconv_t toSet = ::iconv_open(iconvName.c_str(), "UTF-8");
    if (toSet == none) return nullptr;
    const iconv_t fromSet = ::iconv_open("UTF-8", iconvName.c_str());
    if (fromSet == none) {
        ::iconv_close(toSet);
        return nullptr;
    }
    IconvCodec* codec = new (std::nothrow) IconvCodec(toSet, fromSet, codePage);
    if (codec == nullptr) {
        ::iconv_close(toSet);
        ::iconv_close(fromSet);
    }
    return std::unique_ptr<CharsetCodec>(codec);
}

}  // namespace corvane
