// The placeholder scan against a plain search. Every buffer is allocated at
// its exact size, so that the sanitizer build catches a read past its end.
#include "palm/placeholder_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stamp_model.h"

namespace {

using corvane::FindPlaceholder;
using stampmodel::FirstPlaceholder;
const std::string& kP = stampmodel::kPlaceholder;

// A heap copy of the bytes with nothing readable after them.
struct Exact {
    explicit Exact(const std::string& bytes)
        : size(bytes.size()), data(new char[bytes.size() == 0 ? 1 : bytes.size()]) {
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    std::size_t size;
    std::unique_ptr<char[]> data;
};

// Compares the scan with the plain search over the whole buffer, from a run of
// start offsets (each start shifts the bytes against word boundaries) and for
// buffers cut short at the end.
void ExpectSameAsModel(const std::string& bytes) {
    const Exact whole(bytes);
    ASSERT_EQ(stampmodel::AllPlaceholders(whole.data.get(), whole.size, FindPlaceholder),
              stampmodel::AllPlaceholders(whole.data.get(), whole.size, FirstPlaceholder));
    for (std::size_t from = 1; from <= 130 && from <= bytes.size(); ++from) {
        const Exact part(bytes.substr(from));
        ASSERT_EQ(FindPlaceholder(part.data.get(), part.size),
                  FirstPlaceholder(part.data.get(), part.size))
            << "from " << from;
    }
    for (std::size_t cut = 1; cut <= 130 && cut <= bytes.size(); ++cut) {
        const Exact part(bytes.substr(0, bytes.size() - cut));
        ASSERT_EQ(FindPlaceholder(part.data.get(), part.size),
                  FirstPlaceholder(part.data.get(), part.size))
            << "cut " << cut;
    }
}

struct Placement {
    const char* what;
    std::size_t size;
    char fill;
    std::vector<std::size_t> at;  // where whole placeholders go
    std::size_t first;            // what the scan must return
};

const Placement kPlacements[] = {
    {"empty", 0, ' ', {}, 0},
    {"exactly one placeholder", 20, ' ', {0}, 0},
    {"at offset 0", 300, 'x', {0}, 0},
    {"ending at n", 300, 'x', {280}, 280},
    {"ending at n of a 51-byte buffer", 51, ' ', {31}, 31},
    {"ending at n of a 52-byte buffer", 52, ' ', {32}, 32},
    {"ending at n of an 83-byte buffer", 83, ' ', {63}, 63},
    {"ending at n of an 84-byte buffer", 84, ' ', {64}, 64},
    {"ending at n of a 115-byte buffer", 115, ' ', {95}, 95},
    {"ending at n of a 147-byte buffer", 147, ' ', {127}, 127},
    {"ending at n of a 148-byte buffer", 148, ' ', {128}, 128},
    {"at 12, last byte at 31", 200, 'x', {12}, 12},
    {"at 13, last byte at 32", 200, 'x', {13}, 13},
    {"at 31", 200, 'x', {31}, 31},
    {"at 32", 200, 'x', {32}, 32},
    {"at 33", 200, 'x', {33}, 33},
    {"at 63", 200, ' ', {63}, 63},
    {"at 64", 200, ' ', {64}, 64},
    {"at 65", 200, ' ', {65}, 65},
    {"at 96", 400, 'x', {96}, 96},
    {"at 127", 400, 'x', {127}, 127},
    {"at 128", 400, 'x', {128}, 128},
    {"at 129", 400, 'x', {129}, 129},
    {"back to back", 200, 'x', {30, 50, 70}, 30},
    {"back to back across 64", 200, '.', {44, 64, 84}, 44},
    {"in spaces", 1000, ' ', {500}, 500},
    {"in full stops", 1000, '.', {777}, 777},
    {"in 'q's", 1000, 'q', {100, 900}, 100},
    {"in zero bytes", 4096, '\0', {4076}, 4076},
    {"none", 4096, ' ', {}, 4096},
    {"at the end of 64 KiB of spaces", 65536, ' ', {65516}, 65516},
    {"none in 64 KiB of spaces", 65536, ' ', {}, 65536},
};

TEST(PlaceholderScan, FindsPlacedOccurrences) {
    for (const Placement& c : kPlacements) {
        SCOPED_TRACE(c.what);
        std::string bytes(c.size, c.fill);
        for (std::size_t at : c.at) bytes.replace(at, kP.size(), kP);
        const Exact exact(bytes);
        EXPECT_EQ(FindPlaceholder(exact.data.get(), exact.size), c.first);
        ExpectSameAsModel(bytes);
    }
}

TEST(PlaceholderScan, BuffersShorterThanAPlaceholderHoldNone) {
    for (std::size_t n = 0; n < kP.size(); ++n) {
        const Exact prefix(kP.substr(0, n));
        EXPECT_EQ(FindPlaceholder(prefix.data.get(), n), n);
        const Exact suffix(kP.substr(kP.size() - n));
        EXPECT_EQ(FindPlaceholder(suffix.data.get(), n), n);
    }
    EXPECT_EQ(FindPlaceholder(nullptr, 0), 0u);
}

// Whatever the scan's steps (a probe every fourteenth byte, four probes at a
// time, then one by one near the end): a placeholder sits at every offset
// from 0 to 299 (so its spaces meet the probes in every phase, in the steps
// of four and in the last ones), in buffers that end right after it or
// later, scanned from each of the first 64 bytes (every misalignment of the
// start). Around it: other bytes, spaces (runs far longer than fourteen), and
// near misses with thirteen and fifteen spaces.
TEST(PlaceholderScan, EveryAlignmentOfStartEndAndPlaceholder) {
    const std::string nearMisses = "qQarn" + std::string(15, ' ') + ".qQarn" +
                                   std::string(13, ' ') + ".";
    const std::string backgrounds[] = {std::string(320, 'x'), std::string(320, ' '),
                                       [&] {
                                           std::string b;
                                           while (b.size() < 320) b += nearMisses;
                                           return b.substr(0, 320);
                                       }()};
    for (const std::string& background : backgrounds) {
        for (std::size_t at = 0; at + kP.size() <= 300; ++at) {
            std::string bytes = background;
            bytes.replace(at, kP.size(), kP);
            for (std::size_t end : {at + kP.size(), bytes.size()}) {
                const Exact exact(bytes.substr(0, end));
                for (std::size_t from = 0; from < 64 && from <= end; ++from) {
                    const char* p = exact.data.get() + from;
                    const std::size_t n = end - from;
                    const std::size_t want = FirstPlaceholder(p, n);
                    ASSERT_EQ(FindPlaceholder(p, n), want)
                        << "background '" << background[0] << "', at " << at << ", end " << end
                        << ", from " << from << ", start address mod 32 "
                        << reinterpret_cast<std::uintptr_t>(p) % 32;
                    ASSERT_EQ(want, from <= at ? at - from : n);
                }
            }
        }
    }
}

// One byte off, in every position (other letter case, another byte), at
// offsets that put it at every phase of the probes: never a match, and a
// real placeholder after it is still found.
TEST(PlaceholderScan, NearMissesAreNotMatches) {
    std::vector<std::string> misses = {"QQarn              .", "qqarn              .",
                                       "qQARN              .", "qQarn              ,",
                                       "qQarn             \t.", "qQarn               "};
    for (std::size_t j = 0; j < kP.size(); ++j) {
        std::string m = kP;
        m[j] = static_cast<char>(m[j] ^ 0x01);
        misses.push_back(m);
    }
    for (const std::string& miss : misses) {
        for (std::size_t at : {0, 1, 12, 13, 31, 32, 33, 45, 63, 64, 96, 127, 128}) {
            SCOPED_TRACE("'" + miss + "' at " + std::to_string(at));
            std::string bytes(at + 20 + 70, ' ');
            bytes.replace(at, miss.size(), miss);
            const Exact alone(bytes.substr(0, at + 20));
            EXPECT_EQ(FindPlaceholder(alone.data.get(), alone.size), alone.size);
            bytes.replace(at + 20 + 50, kP.size(), kP);
            const Exact both(bytes);
            EXPECT_EQ(FindPlaceholder(both.data.get(), both.size), at + 70);
        }
    }
}

// Many candidates: 'q' and '.' 19 bytes apart everywhere,
// with a whole placeholder only near the end.
TEST(PlaceholderScan, DenseCandidates) {
    std::string bytes;
    while (bytes.size() < 3000) bytes += "q" + std::string(18, 'x') + ".";
    for (std::size_t at : {2700u, 2701u, 2731u, 2732u}) {
        std::string b = bytes;
        b.replace(at, kP.size(), kP);
        const Exact exact(b);
        EXPECT_EQ(FindPlaceholder(exact.data.get(), exact.size), at);
    }
    ExpectSameAsModel(bytes);
}

TEST(PlaceholderScan, RandomBuffersWithPlantedPlaceholders) {
    std::mt19937 rng(20240611);
    const std::string alphabet = "qQarn .x";
    for (int round = 0; round < 600; ++round) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 700)(rng);
        std::string bytes(size, ' ');
        const bool anyByte = round % 3 == 0;
        for (char& c : bytes) {
            const unsigned r = std::uniform_int_distribution<unsigned>(0, 255)(rng);
            c = anyByte ? static_cast<char>(r) : alphabet[r % alphabet.size()];
        }
        const int planted = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int k = 0; k < planted && size >= kP.size(); ++k) {
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, size - kP.size())(rng);
            bytes.replace(at, kP.size(), kP);
            if (k % 2 == 1) {  // sometimes spoil one byte of it
                const std::size_t j = std::uniform_int_distribution<std::size_t>(0, 19)(rng);
                bytes[at + j] = alphabet[(j + round) % alphabet.size()];
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsModel(bytes);
        if (HasFatalFailure()) return;
    }
}

// The stamping's scanner, given a file in blocks of any sizes (single bytes,
// blocks shorter than a placeholder, large ones), finds what one search of
// the whole file finds, placeholders across every seam among them.
TEST(PlaceholderScanner, BlocksOfAnySizeAgainstTheWholeFile) {
    std::mt19937 rng(20261218);
    const std::string alphabet = "qQarn .";
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 600)(rng);
        std::string bytes(size, ' ');
        for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
        for (int k = 0; k < 6 && size >= kP.size(); ++k)
            bytes.replace(rng() % (size - kP.size() + 1), kP.size(), kP);
        const auto all = stampmodel::AllPlaceholders(bytes.data(), size, FirstPlaceholder);
        const std::vector<std::int64_t> expected(all->begin(), all->end());
        // Pieces of 1 to `most` bytes; a small `most` puts a seam everywhere.
        const std::size_t most = round % 2 == 0 ? 25 : 200;
        corvane::PlaceholderScanner scanner;
        std::vector<std::int64_t> found;
        for (std::size_t at = 0; at < size;) {
            const std::size_t n = std::min(size - at, 1 + rng() % most);
            const Exact piece(bytes.substr(at, n));
            scanner.Scan(piece.data.get(), n, found);
            at += n;
        }
        ASSERT_EQ(found, expected) << "round " << round;
    }
}

}  // namespace
