// The Palm database writer: a .pdb of 3072-byte records from a BDB file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fileutil/file.h"

namespace corvane {

constexpr std::size_t kRecordSize = 3072;
// The Palm header's record count is an unsigned 16-bit number.
constexpr std::int64_t kMaxRecords = 65535;

class PdbWriter {
public:
    PdbWriter(const std::string& name, const std::string& type, const std::string& creator,
              const std::string& inputPath, const std::string& outputPath);

    void SetDefaults();
    // Writes the whole .pdb file. 1 when the database was written with every
    // byte of the BDB file as whole records; 0 after any reported failure.
    // The database is written beside `outputPath` and put in place only when
    // complete: a failed run leaves the previous file as it was.
    int Create();
    // Number of 3072-byte records in the open BDB file, 0 when it has none
    // usable (reported).
    int CountRecords();
    // Appends the BDB data to the open output. 1 done, 0 on a failure.
    int CopyRecords();

    void WriteWord(std::uint16_t value);
    void WriteLong(std::uint32_t value);
    void WriteByte(std::uint8_t value);
    void WriteBytes(const void* data, std::size_t count);

    std::uint32_t PalmNow() const;

    // The size of the output's writes: every write but the last ends on a
    // multiple of it in the output file.
    static constexpr std::size_t kBlockSize = std::size_t(256) << 10;
    // The most the kernel is asked to move in one step.
    static constexpr long long kKernelChunk = 1 << 20;

private:
    bool FlushBlock();

    char name[32];
    char type[4];
    char creator[4];
    std::uint16_t attributes;
    std::uint16_t version;
    std::uint32_t modificationNumber;
    std::uint32_t appInfoID;
    std::uint32_t sortInfoID;
    std::string inputPath;
    std::string outputPath;
    std::uint32_t uniqueIDSeed;

    File in;
    OutputFile out;
    bool outOpen = false;
    // The output goes through one block, written whenever it is full.
    std::unique_ptr<char[]> blockMemory;
    char* block = nullptr;  // page-aligned within blockMemory
    std::size_t fill = 0;
    std::int64_t written = 0;  // bytes of the output written through the block
    bool writeFailed = false;
    bool inputFailed = false;
    bool inputChanged = false;
    bool inputUnreadable = false;
};

}  // namespace corvane
