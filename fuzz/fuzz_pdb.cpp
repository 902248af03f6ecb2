// The database stage driven by sizes and counts: BDBs of up to 1,100 records
// (past the 256 KiB copy block, the 1 MiB kernel chunk and 256 records), with
// or without a short last record, moved in the kernel, through the buffer, or
// switching from one to the other at any byte; and the BDBs it refuses: too
// many records (a sparse file), none at all, a folder. What it prints and the
// file it leaves are compared whole with a model built from the Palm format.
#include <cstdint>
#include <string>

#include "driver/database_stage.h"
#include "files/copy.h"
#include "fuzz_common.h"
#include "reason.h"
#include "support.h"

namespace {

constexpr std::size_t kRecord = 3072;
constexpr std::uint64_t kMostRecords = 65535;
const std::string kPrevious = "previous database";

enum class Bdb { File, Missing, Folder, TooMany };

std::uint32_t Be(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// The progress lines of a copy of `size` bytes: one per record, and one for
// a short last record.
std::string ProgressLines(std::uint64_t size) {
    std::string lines;
    for (std::uint64_t done = kRecord; done <= size; done += kRecord)
        lines += std::to_string(done) + "...\n";
    if (size % kRecord != 0) lines += std::to_string(size) + "...\n";
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 9;
    if (size < kHead) return 0;
    // Byte 0: what the BDB is, whether it ends in a short record, how the
    // data moves, and how large it may be; 1-2: the record count; 3: the short record's length;
    // 4-7: where the kernel copy gives way to the buffer; 8: the name's
    // length. Then the name, then the bytes the BDB's content repeats.
    const int kind = data[0] % 8;
    const Bdb what = kind == 5 ? Bdb::Missing : kind == 6 ? Bdb::Folder : kind == 7 ? Bdb::TooMany
                                                                                   : Bdb::File;
    const bool shortRecord = (data[0] & 0x08) != 0;
    const int copy = (data[0] >> 4) & 3;
    // Most inputs stay within the first copy blocks; those with bit 6 set
    // go past the kernel's chunks, three of them at most.
    std::uint64_t records = Be(data + 1, 2) % ((data[0] & 0x40) != 0 ? 1100 : 100);
    const std::uint64_t tail = shortRecord ? 1 + (data[3] * 12u) % (kRecord - 1) : 0;
    const std::uint32_t switchAt = Be(data + 4, 4);
    const std::size_t nameLength = data[8] % 40;
    data += kHead;
    size -= kHead;
    if (size < nameLength) return 0;
    std::string name(reinterpret_cast<const char*>(data), nameLength);
    // A name reaches the stage from the command line: it ends at a zero byte.
    name = name.substr(0, name.find('\0'));
    data += nameLength;
    size -= nameLength;
    if (what == Bdb::TooMany) records = kMostRecords + 1 + records % 4;
    const std::uint64_t bdbSize = records * kRecord + tail;

    const auto input = fuzzsupport::Scratch("in.bdb");
    const auto output = fuzzsupport::Scratch("out.pdb");
    std::error_code ec;
    std::filesystem::remove_all(input, ec);
    fuzzsupport::Write(output, kPrevious);
    std::string bdb;
    switch (what) {
    case Bdb::File:
        bdb.resize(static_cast<std::size_t>(bdbSize));
        for (std::size_t i = 0; i < bdb.size(); ++i)
            bdb[i] = size == 0 ? static_cast<char>(i * 7) : static_cast<char>(data[i % size]);
        fuzzsupport::Write(input, bdb);
        break;
    case Bdb::TooMany:
        fuzzsupport::Write(input, "");
        std::filesystem::resize_file(input, bdbSize);
        break;
    case Bdb::Folder:
        std::filesystem::create_directory(input);
        break;
    case Bdb::Missing:
        break;
    }

    corvane::DatabaseResult result = corvane::DatabaseResult::Failed;
    const std::string out = fuzzsupport::Printed([&] {
        const corvane::CopyOptions options{copy == 0   ? -1
                                           : copy == 1 ? 0
                                                       : static_cast<long long>(
                                                             1 + switchAt % (bdbSize + 1))};
        corvane::File bdbFile;
        const corvane::File::OpenResult opened = bdbFile.OpenExisting(input.string());
        corvane::FileId written;
        result = corvane::DatabaseStage(name, name.substr(0, 31), {bdbFile, opened, input.string()},
                                        output.string(), testsupport::kFixedPalmDate, written,
                                        {options});
    });

    // The model: the messages, the result, and the file the stage leaves.
    const std::string shown = name.substr(0, 31);
    const std::string path = input.string();
    std::string expectedOut, expectedFile;
    corvane::DatabaseResult expectedResult;
    switch (what) {
    case Bdb::File:
        expectedOut = tail != 0 ? "~Input BDB size " + std::to_string(bdbSize) +
                                      " is not a multiple of 3072 bytes; no records declared.\n"
                                : "";
        expectedOut += "~Creating PDB " + shown + "...\n" + ProgressLines(bdbSize) + "~Done.\n";
        expectedResult = tail != 0 ? corvane::DatabaseResult::Incomplete
                                   : corvane::DatabaseResult::Complete;
        expectedFile = testsupport::ExpectedPdb(name, bdb, testsupport::kFixedPalmDate, tail == 0);
        break;
    case Bdb::Missing:
        expectedOut = "~Input BDB not found.\n~Input BDB not found.\n";
        expectedResult = corvane::DatabaseResult::Incomplete;
        expectedFile = testsupport::ExpectedPdb(name, "", testsupport::kFixedPalmDate);
        break;
    case Bdb::Folder:
        // What the system says of a folder opened as a file differs.
        expectedOut = "~Input BDB " + path + " could not be opened.\n" + testsupport::kAnyReason;
        expectedResult = corvane::DatabaseResult::Failed;
        expectedFile = kPrevious;
        break;
    case Bdb::TooMany:
        expectedOut = "~Input BDB " + path +
                      " is too large: a Palm database holds at most 65535 records of 3072 bytes.\n";
        expectedResult = corvane::DatabaseResult::Failed;
        expectedFile = kPrevious;
        break;
    }
    if (testsupport::ReasonsMasked(out) != expectedOut) {
        std::fprintf(stderr, "printed:\n%s\nexpected:\n%s\n", out.c_str(), expectedOut.c_str());
    }
    FUZZ_CHECK(testsupport::ReasonsMasked(out) == expectedOut);
    FUZZ_CHECK(result == expectedResult);
    FUZZ_CHECK(fuzzsupport::Read(output) == expectedFile);
    // Nothing else beside the output: no temporary file left.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(output.parent_path()))
        entries += e.path().filename().string().rfind(".corvane-", 0) == 0 ? 1 : 0;
    FUZZ_CHECK(entries == 0);
    return 0;
}
