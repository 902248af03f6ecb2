// Files past 2 GiB and dates past 2038 on every target, 32-bit ones included:
// the types are 64-bit, and the built tool reads sizes and the clock whole.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/types.h>

#include "support.h"

using namespace testsupport;

static_assert(sizeof(std::time_t) >= 8, "time_t must hold dates past 2038 (_TIME_BITS=64)");
#if !defined(_WIN32)
static_assert(sizeof(off_t) >= 8, "off_t must hold sizes past 2 GiB (_FILE_OFFSET_BITS=64)");
#endif

TEST(WideTypes, DatesPast2038) {
    RunFolders run;
    WriteFile(run.tmpl(), MakeTemplatePrc());
    const std::string data = Bytes(3072, 5);
    WriteFile(run.bdb(), data);
    // 2039-09-20: past a signed 32-bit time_t, inside the unsigned Palm dates.
    const RunResult r = run.Tool({"Demo", run.tmpl(), run.bdb(), run.out()},
                                 {{}, {{"SOURCE_DATE_EPOCH", std::string("2200000000")}}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(run.root.path() / "out" / "Demo.pdb"),
              ExpectedPdb("Demo.pdb", data, 2200000000u + 2082844800u));
}

// Sparse inputs: no disk space is used. 4 GiB + one record is one record to a
// size cut to 32 bits, and 2 GiB + one record a negative size.
TEST(WideTypes, BdbPast2GiBIsRefusedAsTooLarge) {
    for (const std::uintmax_t size : {(1ull << 31) + 3072, (1ull << 32) + 3072}) {
        RunFolders run;
        WriteFile(run.tmpl(), MakeTemplatePrc());
        WriteFile(run.bdb(), "");
        fs::resize_file(run.bdb(), size);
        WriteFile(run.root.path() / "out" / "Demo.pdb", "previous");
        const RunResult r = run.Tool({"Demo", run.tmpl(), run.bdb(), run.out()});
        // The database is refused before it is created; the application is
        // still written.
        EXPECT_EQ(r.out, Native("~Input BDB " + run.bdb() +
                                " is too large: a Palm database holds at most 65535 records of "
                                "3072 bytes.\n~Creating palm application Demo.prc...\r\n"
                                "found at 19\nfound at 155\n~Done.\r\n"))
            << size;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ReadFile(run.root.path() / "out" / "Demo.pdb"), "previous");
    }
}
