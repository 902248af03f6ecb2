// Whole runs through corvane::Run, as main() hands it the command line,
// against a byte model of the run: the argument count checks, the refused
// names, the long-name warning, both stages' messages with missing inputs and
// destination, an input that is an output, the exit status, and the exact
// bytes of both files (POSIX paths and messages).
#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_common.h"
#include "stamp_model.h"
#include "reason.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage =
    "~Usage:\n\tCorvane.exe 'display name' 'input prc' 'input bdb' 'destination directory'\n";
const std::string kWarning =
    "~Warning Project Name Not Too Long, Go To View->Options and input the name in "
    "\"Application Name\" box\n";

struct Model {
    std::string out;
    int status = corvane::kExitDone;
    // The files the destination holds afterwards, by name.
    std::vector<std::pair<std::string, std::string>> files;
};

struct Case {
    std::size_t arguments;  // after the program's name
    std::string name, templ, bdb, tmplPath, bdbPath, dest;
    bool templateExists, bdbExists, destExists, bdbIsOutput;
};

Model Expect(const Case& c) {
    Model m;
    // A BDB that is the database the run would write is there before the run.
    if (c.bdbIsOutput && c.bdbExists) m.files.emplace_back(c.name + ".pdb", c.bdb);
    if (c.arguments < 3) {
        m.out = kUsage;
        m.status = corvane::kExitUsage;
        return m;
    }
    if (c.arguments == 3 || c.dest.empty()) {
        m.out = "~Output Directory Not Specified\n" + kUsage;
        m.status = corvane::kExitUsage;
        return m;
    }
    if (c.name.find('/') != std::string::npos) {
        m.out = "~Display name " + c.name + " must not contain a path separator.\n";
        m.status = corvane::kExitUsage;
        return m;
    }
    if (c.name.size() > 18) m.out = kWarning;
    if (c.bdbIsOutput) {
        m.out += "~Source And Destination Cant Be The Same\n";
        m.status = corvane::kExitFailed;
        return m;
    }
    bool ok = true;
    // The database stage.
    const std::string dbName = (c.name + ".pdb").substr(0, 31);
    const bool whole = c.bdb.size() % 3072 == 0;
    if (!c.destExists) {
        m.out += "~Output PDB path not found.\n" + testsupport::Reason(ENOENT);
        ok = false;
    } else if (!c.bdbExists) {
        m.out += "~Input BDB not found.\n~Input BDB not found.\n";
        m.files.emplace_back(c.name + ".pdb", testsupport::ExpectedPdb(dbName, "", testsupport::kFixedPalmDate));
        ok = false;
    } else {
        if (!whole) {
            m.out += "~Input BDB size " + std::to_string(c.bdb.size()) +
                     " is not a multiple of 3072 bytes; no records declared.\n";
            ok = false;
        }
        m.out += "~Creating PDB " + dbName + "...\n";
        for (std::size_t done = 3072; done <= c.bdb.size(); done += 3072)
            m.out += std::to_string(done) + "...\n";
        if (!whole) m.out += std::to_string(c.bdb.size()) + "...\n";
        m.out += "~Done.\n";
        m.files.emplace_back(c.name + ".pdb",
                             testsupport::ExpectedPdb(dbName, c.bdb, testsupport::kFixedPalmDate, whole));
    }
    // The application stage.
    m.out += "~Creating palm application " + c.name + ".prc...\r\n";
    const std::string prcPath = c.dest + "/" + c.name + ".prc";
    if (!c.templateExists) {
        m.out += "~Prcfile " + c.tmplPath + " Cant Be Found\n";
        ok = false;
    } else if (!c.destExists) {
        m.out += "~Cant Copy " + c.tmplPath + " To " + prcPath + "\n" +
                 testsupport::Reason(ENOENT) + "~Done.\r\n";
        ok = false;
    } else {
        std::string file, found;
        stampmodel::Stamp(c.templ, c.name, file, found);
        m.out += found + "~Done.\r\n";
        m.files.emplace_back(c.name + ".prc", file);
    }
    m.status = ok ? corvane::kExitDone : corvane::kExitFailed;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 4;
    if (size < kHead) return 0;
    // Byte 0: the argument count and which inputs exist; 1: the destination,
    // an input that is an output, the BDB's short record; 2: the records;
    // 3: the name's length. Then the name, then the template, where 0xFF and
    // n expand to the first n % 20 + 1 bytes of a placeholder.
    Case c;
    c.arguments = data[0] % 7;
    c.templateExists = (data[0] & 0x08) == 0;
    c.bdbExists = (data[0] & 0x10) == 0;
    c.destExists = (data[1] & 0x01) == 0;
    const bool emptyDest = (data[1] & 0x06) == 0x06;
    c.bdbIsOutput = (data[1] & 0x38) == 0x38;
    const std::size_t tail = (data[1] & 0x40) != 0 ? 1 + data[1] % 61 * 50 : 0;
    const std::size_t records = data[2] % 40;
    const std::size_t nameLength = data[3] % 48;
    data += kHead;
    size -= kHead;
    if (size < nameLength) return 0;
    // Names of printable ASCII, '/' included: stored, shown and stamped as
    // they are in every character set (the conversions have tests of their
    // own).
    for (std::size_t i = 0; i < nameLength; ++i) c.name += static_cast<char>(0x20 + data[i] % 95);
    // An option is one only alone on the command line; the end-to-end tests
    // check those.
    if (c.arguments == 1 && !c.name.empty() && c.name[0] == '-') return 0;
    for (std::size_t i = nameLength; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size) {
            c.templ += stampmodel::kPlaceholder.substr(0, 1 + data[++i] % 20);
        } else {
            c.templ += static_cast<char>(data[i]);
        }
    }
    c.bdb.resize(records * 3072 + tail);
    for (std::size_t i = 0; i < c.bdb.size(); ++i) c.bdb[i] = static_cast<char>(i * 13 + records);

    // The inputs and the destination in a scratch folder of their own.
    const fs::path root = fuzzsupport::Scratch("run");
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root / "in");
    c.tmplPath = (root / "in" / "template.prc").string();
    c.dest = emptyDest ? "" : (root / "out").string();
    c.bdbPath = c.bdbIsOutput ? c.dest + "/" + c.name + ".pdb" : (root / "in" / "data.bdb").string();
    if (c.destExists) fs::create_directory(root / "out");
    // The BDB at the database's path exists only where that path can.
    if (c.bdbIsOutput && (!c.destExists || emptyDest || c.name.find('/') != std::string::npos))
        c.bdbExists = false;
    if (c.templateExists) fuzzsupport::Write(c.tmplPath, c.templ);
    if (c.bdbExists) fuzzsupport::Write(c.bdbPath, c.bdb);
    const Model m = Expect(c);

    std::vector<std::string> args = {"corvane", c.name, c.tmplPath, c.bdbPath, c.dest, "extra",
                                     "ignored"};
    args.resize(1 + c.arguments);
    int status = -1;
    const std::string out = fuzzsupport::Printed([&] { status = corvane::Run(args, fuzzsupport::FixedRunEnvironment()); });
    FUZZ_CHECK(out == m.out);
    FUZZ_CHECK(status == m.status);
    // The destination holds exactly the files the model says, byte for byte.
    std::size_t entries = 0;
    if (fs::exists(root / "out")) {
        for (const auto& e : fs::directory_iterator(root / "out")) {
            (void)e;
            ++entries;
        }
    }
    FUZZ_CHECK(entries == m.files.size());
    for (const auto& [file, bytes] : m.files) FUZZ_CHECK(fuzzsupport::Read(root / "out" / file) == bytes);
    // The inputs are untouched.
    if (c.templateExists) FUZZ_CHECK(fuzzsupport::Read(c.tmplPath) == c.templ);
    return 0;
}
