// The database stage with random BDB sizes and contents and random names,
// checked by reading the written file back field by field.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "fileutil/file.h"
#include "driver/database_stage.h"

namespace {

std::uint32_t Be(const std::string& s, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool fixed = fuzzsupport::FixDates();
    FUZZ_CHECK(fixed);
    if (size < 3) return 0;
    const std::size_t nameLength = (data[0] & 0x7F) % 48;
    const bool buffersOnly = (data[0] & 0x80) != 0;
    // The BDB is the rest of the input repeated to a size of the input's choosing.
    const std::size_t bdbSize = (static_cast<std::size_t>(data[1]) << 8 | data[2]) % 20000;
    data += 3;
    size -= 3;
    if (size < nameLength) return 0;
    const std::string name(reinterpret_cast<const char*>(data), nameLength);
    std::string bdb;
    for (std::size_t i = 0; size > nameLength && i < bdbSize; ++i)
        bdb += static_cast<char>(data[nameLength + i % (size - nameLength)]);

    const auto input = fuzzsupport::Scratch("in.bdb");
    const auto output = fuzzsupport::Scratch("out.pdb");
    fuzzsupport::Write(input, bdb);
    corvane::DatabaseResult result = corvane::DatabaseResult::Failed;
    const std::string out = fuzzsupport::Printed([&] {
        // The data moved in the kernel or through the buffer, as the input says.
        corvane::KernelCopy::ForceBuffersFrom(buffersOnly ? 0 : -1);
        corvane::File bdbFile;
        const corvane::File::OpenResult opened = bdbFile.OpenExisting(input.string());
        corvane::FileId written;
        result = corvane::DatabaseStage(name, name, {bdbFile, opened, input.string()}, output.string(),
                                        written);
    });

    const std::string f = fuzzsupport::Read(output);
    const bool whole = bdb.size() % 3072 == 0;
    const std::uint32_t n = whole ? static_cast<std::uint32_t>(bdb.size() / 3072) : 0;
    FUZZ_CHECK(result == (whole ? corvane::DatabaseResult::Complete
                                : corvane::DatabaseResult::Incomplete));
    FUZZ_CHECK(f.size() == 80 + 8 * n + bdb.size());
    // Name: what the given name holds up to 31 bytes, then zeros to 32.
    std::string field = name.substr(0, 31);
    field.resize(32, '\0');
    FUZZ_CHECK(f.compare(0, 32, field) == 0);
    FUZZ_CHECK(Be(f, 32, 2) == 0x8000 && Be(f, 34, 2) == 1);
    FUZZ_CHECK(Be(f, 36, 4) == 1700000000u + 2082844800u);
    FUZZ_CHECK(Be(f, 40, 4) == Be(f, 36, 4) && Be(f, 44, 4) == Be(f, 36, 4));
    FUZZ_CHECK(Be(f, 48, 4) == 1 && Be(f, 52, 4) == 0 && Be(f, 56, 4) == 0);
    FUZZ_CHECK(f.compare(60, 8, "DATAQARN") == 0);
    FUZZ_CHECK(Be(f, 68, 4) == 0 && Be(f, 72, 4) == 0 && Be(f, 76, 2) == n);
    for (std::uint32_t i = 0; i < n; ++i) {
        FUZZ_CHECK(Be(f, 78 + 8 * i, 4) == 80 + 8 * n + 3072 * i);
        FUZZ_CHECK(Be(f, 82 + 8 * i, 4) == i);
    }
    FUZZ_CHECK(Be(f, 78 + 8 * n, 2) == 0);
    FUZZ_CHECK(f.compare(80 + 8 * n, std::string::npos, bdb) == 0);
    // One progress line per record and one for a short tail.
    std::string lines;
    for (std::size_t done = 3072; done <= bdb.size(); done += 3072)
        lines += std::to_string(done) + "...\n";
    if (bdb.size() % 3072 != 0) lines += std::to_string(bdb.size()) + "...\n";
    FUZZ_CHECK(out.find("...\n" + lines + "~Done.\n") != std::string::npos);
    return 0;
}
