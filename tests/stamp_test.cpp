#include <gtest/gtest.h>

#include <random>

#include "files/output_file.h"
#include "palm/stamp.h"
#include "stamp_model.h"
#include "support.h"

using namespace testsupport;

namespace {

const std::string kP = "qQarn              .";

struct Stamped {
    int result;
    std::string out;
    std::string file;
    bool operator==(const Stamped& o) const {
        return result == o.result && out == o.out && file == o.file;
    }
};

Stamped Model(const std::string& original, const std::string& name) {
    Stamped s{1, "", ""};
    stampmodel::Stamp(original, name, s.file, s.out);
    return s;
}

// The stamping copy of `content` into a new file, in blocks of `buffer`.
Stamped StampCopy(const std::string& content, const std::string& name, std::size_t buffer) {
    ScratchDir dir;
    const std::string from = dir.str("template.prc");
    WriteFile(from, content);
    corvane::File in;
    corvane::OutputFile out;
    if (in.OpenExisting(from) != corvane::File::OpenResult::Opened ||
        !out.Create(dir.str("app.prc"))) {
        return {-1, "", ""};
    }
    std::string found;
    const auto stamped = [&found](std::int64_t offset) {
        found += "found at " + std::to_string(offset) + "\n";
    };
    const corvane::StampCopyResult r = corvane::StampingCopy(
        in, out.file(), corvane::IconStamp(name, 19), stamped, buffer);
    const bool done = r == corvane::StampCopyResult::Done && out.Commit();
    return {done ? 1 : 0, found, ReadFile(dir.path() / "app.prc")};
}

// Stamping in place a file that holds `content` already (as a clone of the
// template does), read in blocks of `buffer`.
Stamped StampOver(const std::string& content, const std::string& name, std::size_t buffer) {
    ScratchDir dir;
    corvane::OutputFile out;
    // Written at its offset, the file position stays at the start.
    if (!out.Create(dir.str("app.prc")) || !out.file().WriteAt(0, content.data(), content.size())) {
        return {-1, "", ""};
    }
    std::string found;
    const auto stamped = [&found](std::int64_t offset) {
        found += "found at " + std::to_string(offset) + "\n";
    };
    const corvane::StampCopyResult r =
        corvane::StampInPlace(out.file(), static_cast<std::int64_t>(content.size()),
                              corvane::IconStamp(name, 19), stamped, buffer);
    const bool done = r == corvane::StampCopyResult::Done && out.Commit();
    return {done ? 1 : 0, found, ReadFile(dir.path() / "app.prc")};
}

// The stamping copy, the name cut to 19 bytes as the driver cuts an ASCII
// name; stamping a copy in place (the way a clone is stamped) must come out
// the same.
Stamped Stamp(const std::string& content, const std::string& name, std::size_t buffer) {
    const Stamped copied = StampCopy(content, name, buffer);
    const Stamped inPlace = StampOver(content, name, buffer);
    EXPECT_TRUE(inPlace == copied) << "stamped in place: result " << inPlace.result << ", out \""
                                   << inPlace.out << "\", " << inPlace.file.size() << " bytes";
    return copied;
}

std::ostream& operator<<(std::ostream& os, const Stamped& s) {
    return os << "result " << s.result << ", out \"" << s.out << "\", " << s.file.size() << " bytes";
}

std::string At(std::string base, std::size_t offset, const std::string& what = kP) {
    if (base.size() < offset + what.size()) base.resize(offset + what.size(), 'x');
    base.replace(offset, what.size(), what);
    return base;
}

}  // namespace

TEST(StampingCopy, CasesAgainstTheByteModel) {
    const std::string filler = Bytes(300, 7);
    struct Case { const char* what; std::string content; };
    const Case cases[] = {
        {"empty file", ""},
        {"no placeholder", filler},
        {"at offset 0", At(filler, 0)},
        {"at 100-119", At(filler, 100)},
        {"ending at the last byte", At(filler.substr(0, 180), 160)},
        {"the whole file", kP},
        {"back to back", At(At(filler, 50), 70)},
        {"two apart", At(At(filler, 10), 200)},
        {"case-different near miss", At(filler, 30, "qQARN              .")},
        {"one byte off", At(filler, 30, "qQarn              ,")},
        {"partial at the end", At(filler.substr(0, 100), 90, kP.substr(0, 10))},
        {"prefix of 19 bytes then one", At(filler, 40, "qQarn              qQarn              .")},
    };
    const std::string names[] = {"", "Demo", std::string(19, 'a'), std::string(20, 'b'),
                                 std::string(40, 'c')};
    for (std::size_t buffer : {64u, 97u, 1u << 20}) {
        for (const Case& c : cases) {
            for (const std::string& name : names) {
                EXPECT_EQ(Stamp(c.content, name, buffer), Model(c.content, name))
                    << c.what << ", name of " << name.size() << ", buffer " << buffer;
            }
        }
    }
}

TEST(StampingCopy, WhatTheCallerSees) {
    const std::string filler(300, 'z');
    const Stamped s = Stamp(At(filler, 100), "Demo", 1 << 20);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.out, "found at 119\n");
    // The name and its zero byte; the rest of the placeholder stays.
    EXPECT_EQ(s.file, At(filler, 100, std::string("Demo\0", 5) + kP.substr(5)));

    const Stamped full = Stamp(kP, std::string(19, 'N'), 1 << 20);
    EXPECT_EQ(full.file, std::string(19, 'N') + std::string(1, '\0'));
    // A name too long to fit is cut, never written past the placeholder.
    const Stamped cut = Stamp(kP + "tail", std::string(25, 'L'), 1 << 20);
    EXPECT_EQ(cut.file, std::string(19, 'L') + std::string(1, '\0') + "tail");
}

TEST(StampingCopy, StraddlingEveryBlockBoundary) {
    const std::size_t buffer = 64;
    const std::string filler = Bytes(64 * 6, 9);
    for (std::size_t offset = 0; offset + 20 <= filler.size(); ++offset) {
        const std::string content = At(filler, offset);
        ASSERT_EQ(Stamp(content, "Edge", buffer), Model(content, "Edge")) << offset;
    }
}

// Stamping in place reads whole pages: placeholders across the boundaries of
// its smallest blocks, and a file that ends off a page boundary.
TEST(StampInPlace, StraddlingEveryPageBoundary) {
    const std::string filler = Bytes(4096 * 3 + 100, 10);
    for (const std::size_t boundary : {std::size_t(4096), std::size_t(8192)}) {
        for (std::size_t offset = boundary - 20; offset <= boundary; ++offset) {
            const std::string content = At(At(filler, offset), boundary + 25);
            ASSERT_EQ(StampOver(content, "Edge", 4096), Model(content, "Edge")) << offset;
        }
    }
    const std::string last = At(filler, filler.size() - 20);
    EXPECT_EQ(StampOver(last, "End", 4096), Model(last, "End"));
}

TEST(StampingCopy, RandomFilesAgainstTheByteModel) {
    std::mt19937 rng(20261217);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = rng() % 2000;
        std::string content = Bytes(size, static_cast<std::uint32_t>(rng()));
        // Bytes of the placeholder's own alphabet make near misses likely.
        for (auto& c : content) if (rng() % 3 == 0) c = "qQarn ."[rng() % 7];
        const int drops = static_cast<int>(rng() % 6);
        for (int i = 0; i < drops && size >= 20; ++i) content = At(content, rng() % (size - 19));
        const std::string name(rng() % 25, static_cast<char>('A' + rng() % 26));
        const std::size_t buffer = 64 + rng() % 200;
        ASSERT_EQ(Stamp(content, name, buffer), Model(content, name))
            << "round " << round << ", buffer " << buffer;
    }
}

#if defined(__linux__)
TEST(StampingCopy, ReadErrorIsAFailure) {
    // Reading /proc/self/mem at offset 0 fails with EIO on a regular-looking file.
    ScratchDir dir;
    corvane::File in;
    corvane::OutputFile out;
    ASSERT_EQ(in.OpenExisting("/proc/self/mem"), corvane::File::OpenResult::Opened);
    ASSERT_TRUE(out.Create(dir.str("app.prc")));
    bool called = false;
    EXPECT_EQ(corvane::StampingCopy(in, out.file(), corvane::IconStamp("Demo", 19),
                                    [&](std::int64_t) { called = true; }),
              corvane::StampCopyResult::ReadError);
    EXPECT_FALSE(called);
}
#endif
