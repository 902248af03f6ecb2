// The built tool, run as its caller runs it: exact standard output, exact
// files, exit status, and what is left in the working directory.
#include <gtest/gtest.h>

#include <ctime>

#include "handheld_names.h"
#include "stamp_model.h"
#include "reason.h"
#include "support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#if defined(__linux__)
#include "tool_launcher.h"  // an emulator that starts the tool, in cross builds
#endif

using namespace testsupport;

namespace {

const std::string kUsage =
    "~Usage:\n\tCorvane.exe 'display name' 'input prc' 'input bdb' 'destination directory'\n";
// Expected once, ahead of everything else, when a name has 19 or more characters. The run still
// goes on to write both files.
const std::string kWarning =
    "~Warning Project Name Not Too Long, Go To View->Options and input the name in "
    "\"Application Name\" box\n";

// The template as stamped with `name`; the "found at" lines go to `found`.
std::string Stamped(const std::string& original, const std::string& name, std::string* found) {
    // Stamp fills two results: the stamped file and one "found at" line for each place it
    // replaced. The lines are appended to `found`, not assigned, so GoodOutput can pass the text
    // it is building and get them in the right spot. Pass nullptr where only the file matters.
    std::string file, lines;
    stampmodel::Stamp(original, name, file, lines);
    if (found) *found += lines;
    return file;
}

// The database that a run with no settings of its own must write: the name inside it carries
// ".pdb" and the dates are the fixed one. Tests that need another date, another inner name or no
// declared records call ExpectedPdb directly.
std::string Pdb(const std::string& name, const std::string& bdb) {
    return ExpectedPdb(name + ".pdb", bdb, kFixedPalmDate);
}

// Each test gets a new object of this class, and with it newly written inputs, so a test may
// change `templ`, `data` or the folders without touching the next one. The helpers build
// expectations from the same members that were written to disk, and both must stay in step.
class Run : public testing::Test, public RunFolders {
protected:
    // Writes the members as they stand before the test body starts. A test that later changes
    // `templ` or the BDB bytes has to write the file again itself.
    void SetUp() override {
        WriteFile(tmpl(), templ);
        WriteFile(bdb(), data);
    }
    // The standard output of a whole, good run.
    std::string GoodOutput(const std::string& name, const std::string& bdbBytes,
                           const std::string& templateBytes) const {
        // The limit is 18 itself: a name of 18 characters gives no warning, one of 19 does.
        std::string s = name.size() > 18 ? kWarning : "";
        // The line shows the database name as the Palm header can hold it, 31 characters and a
        // closing zero byte. ".pdb" is added before the cut: a name of 27 characters still shows
        // whole (27 + 4 = 31), while 40 letters show as the first 31 with no ".pdb" left.
        s += "~Creating PDB " + (name + ".pdb").substr(0, 31) + "...\n";
        // One progress line for each full block of 3072 bytes: 6144 bytes give "3072..." and
        // "6144...", an empty BDB gives none. A last short block is not covered, so the test with
        // 5000 bytes spells out its own lines.
        for (std::size_t done = 3072; done <= bdbBytes.size(); done += 3072)
            s += std::to_string(done) + "...\n";
        // Line ends are part of what is checked: the database stage ends its lines in \n, while
        // the line that opens the application stage and the last "~Done." end in \r\n.
        s += "~Done.\n~Creating palm application " + name + ".prc...\r\n";
        // Called for its side effect on `s`: the "found at" lines belong between the application
        // line and the closing "~Done.".
        Stamped(templateBytes, name, &s);
        return Native(s + "~Done.\r\n");
    }
    // The standard output of a good run with a name in the handheld's set.
    std::string HandheldOutput(const handheldnames::Case& c) const {
        // The length that counts is that of the stored form, not of the name given on the command
        // line. The two can differ once the name is converted to another character set.
        std::string s = c.stored.size() > 18 ? kWarning : "";
        // This warning comes after the one about length and before the database line. It is left
        // out when the stored name is exact.
        if (!c.exact) {
            s += "~Warning Display name cannot be stored exactly in " +
                 handheldnames::Normalised(c.charset) + "; it is stored as " + c.shown + "\n";
        }
        // Unlike in GoodOutput, nothing is cut here: the table already gives the database name as
        // it must be shown.
        s += "~Creating PDB " + c.shownDatabase + "...\n";
        for (std::size_t done = 3072; done <= data.size(); done += 3072)
            s += std::to_string(done) + "...\n";
        s += "~Done.\n~Creating palm application " + c.shown + ".prc...\r\n";
        // The template receives `c.stamp`, while the messages around it print `c.shown`. Mixing
        // the two up would only show for names whose forms differ.
        Stamped(templ, c.stamp, &s);
        return Native(s + "~Done.\r\n");
    }
    // Good only for runs on the fixture's own `templ` and `data`, and only while the test keeps
    // the working directory empty. The destination is not listed, so files from earlier runs in
    // the same test do no harm; a test that cares lists it itself.
    void ExpectGoodFiles(const std::string& name) {
        EXPECT_EQ(ReadFile(root.path() / "out" / (name + ".pdb")), Pdb(name, data));
        EXPECT_EQ(ReadFile(root.path() / "out" / (name + ".prc")), Stamped(templ, name, nullptr));
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    }

    std::string templ = MakeTemplatePrc();
    // Two whole blocks of 3072 bytes, so a good run prints exactly two progress lines and has no
    // odd size to complain about.
    std::string data = Bytes(6144, 11);
};

}  // namespace

// The output is compared twice, with GoodOutput and with the text written out in full. The second
// check ties down the helper that other tests rely on: a mistake in it would fail here instead of
// passing everywhere.
TEST_F(Run, WholeRun) {
    const RunResult r = Tool({"Demo", tmpl(), bdb(), out()});
    EXPECT_EQ(r.out, GoodOutput("Demo", data, templ));
    EXPECT_EQ(r.out, Native("~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n"
                            "~Creating palm application Demo.prc...\r\n"
                            "found at 19\nfound at 155\n~Done.\r\n"));
    EXPECT_EQ(r.status, 0);
    ExpectGoodFiles("Demo");
    // The whole listing is compared, so a temporary file left beside the two results would fail
    // the test.
    EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"}));
}

TEST_F(Run, ArgumentErrorsTouchNothing) {
    // None, one and two arguments give the usage alone. Three are treated apart below: there the
    // message about the destination comes first and the usage follows.
    const std::vector<std::vector<std::string>> fewer = {{}, {"Demo"}, {"Demo", tmpl()}};
    for (const auto& args : fewer) {
        const RunResult r = Tool(args);
        EXPECT_EQ(r.out, Native(kUsage)) << args.size();
        // Status 2 stands for arguments or settings refused before any work. Runs that start and
        // fail, or whose inputs are their own outputs, end in 1.
        EXPECT_EQ(r.status, 2);
    }
    const RunResult three = Tool({"Demo", tmpl(), bdb()});
    EXPECT_EQ(three.out, Native("~Output Directory Not Specified\n" + kUsage));
    EXPECT_EQ(three.status, 2);
    EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{});
}

TEST_F(Run, NamesOfEveryLength) {
    // 18 characters: no warning; 19 and more: the warning, and the run goes on.
    for (const std::string& name : {std::string(), std::string("A"), std::string(18, 'e'),
                                   std::string(19, 'n'), std::string(40, 'L'),
                                   std::string("My Fine App")}) {
        // The fifth and sixth arguments must change nothing: output and files are compared as if
        // they were not there.
        const RunResult r = Tool({name, tmpl(), bdb(), out(), "extra", "ignored"});
        EXPECT_EQ(r.out, GoodOutput(name, data, templ)) << name;
        EXPECT_EQ(r.status, 0) << name;
        ExpectGoodFiles(name);
    }
}

TEST_F(Run, NamesThatWouldLeaveTheDestinationAreRefused) {
    // The name becomes part of the two file names below the destination, so a separator in it
    // would put them in another folder.
    std::vector<std::string> names = {"../evil", "sub/name", "/abs"};
#if defined(_WIN32)
    // On Windows a backslash separates folders as well, and "C:evil" means a path relative to the
    // current folder of drive C.
    names.insert(names.end(), {"..\\evil", "C:evil", "a\\b"});
#endif
    for (const std::string& name : names) {
        const RunResult r = Tool({name, tmpl(), bdb(), out()});
        EXPECT_EQ(r.out, Native("~Display name " + name + " must not contain a path separator.\n"));
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{});
    // Out of the folder `out`, "../evil" would end up right here beside it, so the root is listed
    // too and must hold just the three folders it began with.
    EXPECT_EQ(ListDir(root.path()), (std::vector<std::string>{"in", "out", "work"}));
}

// A control character printed raw would let a name or path forge lines a
// caller reads as the run's own ("~Done.", progress): names holding one are
// refused, and paths and values are printed with each one escaped.
TEST_F(Run, ControlCharactersNeverBreakALine) {
    // \n, \r and \t are shown by their short escapes, others as \x and two digits. A backslash is
    // not doubled, as the last row shows; on Windows that row also holds a separator, so it fixes
    // which complaint wins. When adding rows, note that a C++ hex escape runs on as long as hex
    // digits follow: "\x01start" is byte 1 and "start", but "\x01end" would be byte 0x1e and "nd".
    const struct {
        std::string name, shown;
    } names[] = {
        {"x\n~Done.", "x\\n~Done."},       {"a\rb", "a\\rb"},
        {"tab\there", "tab\\there"},      {"esc\x1b[31m", "esc\\x1b[31m"},
        {"del\x7f", "del\\x7f"},          {"\x01start", "\\x01start"},
        {"3072...\r\n", "3072...\\r\\n"}, {"back\\slash\x1f", "back\\slash\\x1f"},
    };
    for (const auto& n : names) {
        const RunResult r = Tool({n.name, tmpl(), bdb(), out()});
        EXPECT_EQ(r.out, Native("~Display name " + n.shown + " must not contain a control character.\n"))
            << n.shown;
        EXPECT_EQ(r.status, 2) << n.shown;
    }
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{});

    const std::string appStart = "~Creating palm application Demo.prc...\r\n";
    const std::string db = "~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n";
    // A path made to look like the end of a good run, with a "~Done." and a "found at" line inside
    // it. Printed raw it would put those on lines of their own; the expected form below keeps all
    // of it on one.
    const std::string forged = root.str("in") + Sep() + "t\n~Done.\r\nfound at 1\x1b";
    const std::string forgedShown = root.str("in") + Sep() + "t\\n~Done.\\r\\nfound at 1\\x1b";
    const std::string dest = out() + "\r\n~Done.";
    const std::string destShown = out() + "\\r\\n~Done.";
    // `epoch` is set only in the row about SOURCE_DATE_EPOCH. The loop uses it twice: to pass the
    // variable, and to expect status 2 for a refused setting instead of 1 for a failed run.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> epoch;
        std::string out;
    };
#if defined(_WIN32)
    // No Windows file name holds a control character: a path with one is
    // one no file can have.
    const std::string missing = " could not be opened.\n" + kAnyReason;
#else
    const std::string missing = " Cant Be Found\n";
#endif
    // The two missing paths end differently. Without a template the run stops at once, with no
    // closing "~Done.". Without a destination both stages are tried, both report their failure,
    // and "~Done." still comes last; only the status tells the caller.
    const Case cases[] = {
        {"missing template", {"Demo", forged, bdb(), out()}, std::nullopt,
         db + appStart + "~Prcfile " + forgedShown + missing},
        {"missing destination", {"Demo", tmpl(), bdb(), dest}, std::nullopt,
         "~Output PDB path not found.\n" + kAnyReason + appStart + "~Cant Copy " + tmpl() +
             " To " + destShown + Sep() + "Demo.prc\n" + kAnyReason + "~Done.\r\n"},
        {"SOURCE_DATE_EPOCH", {"Demo", tmpl(), bdb(), out()}, std::string("17\n~Done.\t"),
         "~SOURCE_DATE_EPOCH \"17\\n~Done.\\t\" is not a valid time (whole seconds since 1970, "
         "at most 2212122495).\n"},
    };
    for (const Case& c : cases) {
        RunOptions o;
        if (c.epoch) o.env = {{"SOURCE_DATE_EPOCH", c.epoch}};
        const RunResult r = Tool(c.args, o);
        // The system's own reasons differ between platforms, so they are masked before the
        // comparison, and kAnyReason stands in their place in the expected text.
        EXPECT_EQ(ReasonsMasked(r.out), Native(c.out)) << c.what;
        EXPECT_EQ(r.status, c.epoch ? 2 : 1) << c.what;
    }
}

TEST_F(Run, MalformedSourceDateEpochIsRefused) {
    RunOptions soon;
    soon.env = {{"SOURCE_DATE_EPOCH", std::string("soon")}};
    const RunResult r = Tool({"Demo", tmpl(), bdb(), out()}, soon);
    // The upper limit follows from the Palm date, an unsigned 32-bit count of seconds from 1904:
    // 4294967295 minus the 2082844800 seconds between 1904 and 1970 leaves 2212122495.
    EXPECT_EQ(r.out, Native("~SOURCE_DATE_EPOCH \"soon\" is not a valid time (whole seconds "
                            "since 1970, at most 2212122495).\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{});
}

TEST_F(Run, SourceDateEpochMakesRunsIdentical) {
    const fs::path pdb = root.path() / "out" / "Demo.pdb";
    // Two runs with one value: the same files, dated by it.
    const RunResult a = Tool({"Demo", tmpl(), bdb(), out()});
    // Read before the second run, which writes to the same path and would replace it.
    const std::string first = ReadFile(pdb);
    const RunResult b = Tool({"Demo", tmpl(), bdb(), out()});
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(ReadFile(pdb), first);
    EXPECT_EQ(first, Pdb("Demo", data));
    // Another value, another date: 0 is 1970-01-01, Palm second 2082844800.
    RunOptions epoch;
    epoch.env = {{"SOURCE_DATE_EPOCH", std::string("0")}};
    EXPECT_EQ(Tool({"Demo", tmpl(), bdb(), out()}, epoch).status, 0);
    EXPECT_EQ(ReadFile(pdb), ExpectedPdb("Demo.pdb", data, 2082844800u));
    // Without it, the clock: three equal dates, none of them the fixed one.
    RunOptions unset;
    // An empty optional takes the variable out of the tool's environment. Leaving `env` alone
    // would not do: a run with no options of its own is dated with the fixed value, as the checks
    // above show.
    unset.env = {{"SOURCE_DATE_EPOCH", std::nullopt}};
    EXPECT_EQ(Tool({"Demo", tmpl(), bdb(), out()}, unset).status, 0);
    const std::string now = ReadFile(pdb);
    // An assertion that ends the test, since the loop below indexes into `now` and must not run
    // past a short file.
    ASSERT_EQ(now.size(), first.size());
    std::uint32_t date = 0;
    // The creation date sits at bytes 36 to 39 of the header, highest byte first, after 32 bytes
    // of name and two 16-bit fields. Epoch 0, for instance, is stored as 7C 25 B0 80. The cast
    // matters: where char is signed, B0 would widen to a negative number and set all the bits
    // above it.
    for (std::size_t i = 36; i < 40; ++i) date = date << 8 | static_cast<unsigned char>(now[i]);
    EXPECT_NE(date, kFixedPalmDate);
    EXPECT_EQ(now, ExpectedPdb("Demo.pdb", data, date));
    // Set but empty: unset, as compilers and other tools take it.
    RunOptions empty;
    empty.env = {{"SOURCE_DATE_EPOCH", std::string("")}};
    const RunResult e = Tool({"Demo", tmpl(), bdb(), out()}, empty);
    EXPECT_EQ(e.out, GoodOutput("Demo", data, templ));
    EXPECT_EQ(e.status, 0);
    std::uint32_t emptyDate = 0;
    const std::string dated = ReadFile(pdb);
    for (std::size_t i = 36; i < 40; ++i) {
        emptyDate = emptyDate << 8 | static_cast<unsigned char>(dated[i]);
    }
    // This run came later, so its date cannot be smaller, and 60 seconds leave room for a slow
    // machine. The dates are unsigned: an earlier one would wrap to a huge difference and fail the
    // second check as well.
    EXPECT_GE(emptyDate, date);
    EXPECT_LE(emptyDate - date, 60u);
}

#if defined(__linux__)
// The clock itself out of the Palm dates, or unreadable (libfaketime moves
// it for the tool alone): refused as such a SOURCE_DATE_EPOCH is, nothing
// written, where a SOURCE_DATE_EPOCH in range still makes the run.
TEST_F(Run, ClockOutsideThePalmDatesOrUnreadableIsRefused) {
    // Stays empty if none of the usual places has the library, and the test is then skipped, not
    // failed.
    std::string library;
    for (const char* candidate :
         {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/s390x-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/faketime/libfaketime.so.1"}) {
        if (Exists(candidate)) {
            library = candidate;
            break;
        }
    }
    // Under an emulator the host's library cannot be loaded into the tool.
    const char* const launcher[] = {CORVANE_TOOL_LAUNCHER nullptr};
    if (library.empty() || launcher[0] != nullptr) {
        GTEST_SKIP() << "libfaketime (Debian: faketime) is not here for this tool";
    }
    // The clock's time is printed as the tool read it, so each row can check the reading as well
    // as the refusal. The last date named is 4294967295 seconds after the first, the most that 32
    // bits hold.
    const auto says = [](const std::string& clock) {
        return "~The clock says " + clock +
               ", outside the dates a Palm database can hold (1904-01-01 00:00:00 to "
               "2040-02-06 06:28:15 local time); set SOURCE_DATE_EPOCH to the date to use.\n";
    };
    const std::string unreadable =
        "~The clock cannot be read as a local time; set SOURCE_DATE_EPOCH to the date to use.\n";
    // The last second localtime_r converts, in UTC: the year that tm_year
    // holds at its largest.
    constexpr long long kLastLocalTime = 67768036191676799LL;
    struct Case {
        const char* what;
        std::string faketime;  // frozen, or an offset from now with "+"
        const char* format;    // FAKETIME_FMT, or none
        std::string out;
    };
    // -1 is a real second, the last of 1969 in UTC, but also what time() returns on failure, so it
    // counts as unreadable. The largest year is 2147483647 + 1900 = 2147485547, the greatest int
    // in tm_year plus its base. The last row is an offset from the present; the time that passes
    // before the tool starts only moves it further beyond the limit.
    const Case cases[] = {
        {"past 2040", "2041-03-01 12:00:00", nullptr, says("2041-03-01 12:00:00")},
        {"time() gives -1, the system's no time", "1969-12-31 23:59:59", nullptr, unreadable},
        {"the largest year localtime gives, shown whole", std::to_string(kLastLocalTime), "%s",
         says("2147485547-12-31 23:59:59")},
        {"a day past what localtime converts",
         "+" + std::to_string(kLastLocalTime + 86400 - static_cast<long long>(std::time(nullptr))),
         nullptr, unreadable},
    };
    for (const Case& c : cases) {
        // TZ is fixed because the tool works in local time, and the expected texts are written in
        // UTC. FAKETIME_FMT is taken out of the environment where a row has none, so that a value
        // inherited from the caller cannot change how FAKETIME is read.
        const std::vector<std::pair<std::string, std::optional<std::string>>> faked = {
            {"LD_PRELOAD", library},
            {"FAKETIME", c.faketime},
            {"FAKETIME_FMT",
             c.format != nullptr ? std::optional<std::string>(c.format) : std::nullopt},
            {"TZ", std::string("UTC")},
            // The sanitizers' runtime wants to come first; the clock's may.
            {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")},
        };
        RunOptions clock;
        clock.env = faked;
        // Without this the run would have its fixed date and never need the clock.
        clock.env.push_back({"SOURCE_DATE_EPOCH", std::nullopt});
        const RunResult r = Tool({"Demo", tmpl(), bdb(), out()}, clock);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(ListDir(out()), std::vector<std::string>{}) << c.what;

        // The same false clock, but with the fixed SOURCE_DATE_EPOCH left in place: the run must
        // succeed and date its database by that value.
        RunOptions fixed;
        fixed.env = faked;
        const RunResult f = Tool({"Demo", tmpl(), bdb(), out()}, fixed);
        EXPECT_EQ(f.out, GoodOutput("Demo", data, templ)) << c.what;
        EXPECT_EQ(f.status, 0) << c.what;
        EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.pdb"), Pdb("Demo", data)) << c.what;
        // The next row expects an empty destination after its refused run, so the results of this
        // one have to go.
        fs::remove(root.path() / "out" / "Demo.pdb");
        fs::remove(root.path() / "out" / "Demo.prc");
    }
}
#endif

TEST_F(Run, TemplateWithoutPlaceholderIsCopiedAsItIs) {
    // The member is changed along with the file, since GoodOutput derives the expected "found at"
    // lines from it.
    templ = Bytes(5000, 12);
    WriteFile(tmpl(), templ);
    const RunResult r = Tool({"Demo", tmpl(), bdb(), out()});
    EXPECT_EQ(r.out, GoodOutput("Demo", data, templ));
    EXPECT_EQ(r.status, 0);
    // Compared with the template's own bytes and not with Stamped, so that this check does not
    // depend on the model leaving such a file alone.
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.prc"), templ);
}

TEST_F(Run, WorkingDirectoryIsNeverWritten) {
    // A file of the name earlier versions used for their temporary copy is
    // someone else's: left as it is, even as the template itself.
    WriteFile(root.path() / "work" / "Demo.prc.tmp", templ);
    const std::string before = ReadFile(root.path() / "work" / "Demo.prc.tmp");
    // The second path is relative and is found in the working directory, where the tool runs. It
    // holds the same bytes as the usual template, so both runs must give the same results.
    for (const std::string& templatePath : {tmpl(), std::string("Demo.prc.tmp")}) {
        const RunResult r = Tool({"Demo", templatePath, bdb(), out()});
        EXPECT_EQ(r.out, GoodOutput("Demo", data, templ)) << templatePath;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.prc"), Stamped(templ, "Demo", nullptr));
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{"Demo.prc.tmp"});
        EXPECT_EQ(ReadFile(root.path() / "work" / "Demo.prc.tmp"), before);
    }
}

TEST_F(Run, MissingTemplateCreatesNothing) {
    const std::string missing = root.str("in") + Sep() + "missing.prc";
    const RunResult r = Tool({"Demo", missing, bdb(), out()});
    EXPECT_EQ(r.out, Native("~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n"
                            "~Creating palm application Demo.prc...\r\n"
                            "~Prcfile " + missing + " Cant Be Found\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    // The database stage comes first and is complete before the template is looked for. Its file
    // therefore stays, although the run as a whole fails.
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{"Demo.pdb"});
}

TEST_F(Run, MissingBdbIsAFailure) {
    const std::string missing = root.str("in") + Sep() + "missing.bdb";
    const RunResult r = Tool({"Demo", tmpl(), missing, out()});
    std::string app;
    Stamped(templ, "Demo", &app);
    // The message is expected twice, and no "~Creating PDB" line follows. The application stage
    // still runs to its end, so "~Done." alone does not mean success: the status is 1.
    EXPECT_EQ(r.out, Native("~Input BDB not found.\n~Input BDB not found.\n"
                            "~Creating palm application Demo.prc...\r\n" + app + "~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    // A missing BDB still leaves a database, the one that empty input gives.
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.pdb"), Pdb("Demo", ""));
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.prc"), Stamped(templ, "Demo", nullptr));
}

// Both files are written, yet the database declares no records: status 1,
// as the man page's EXIT STATUS says.
TEST_F(Run, OddSizedBdbIsAFailureWithBothFilesWritten) {
    const std::string odd = Bytes(5000, 2);
    WriteFile(bdb(), odd);
    const RunResult r = Tool({"Demo", tmpl(), bdb(), out()});
    std::string app;
    Stamped(templ, "Demo", &app);
    // 5000 is 3072 + 1928, so the complaint about the size is followed by one full block and a
    // short one, whose line shows the total. GoodOutput would stop at "3072...", so the text is
    // written out here.
    EXPECT_EQ(r.out, Native("~Input BDB size 5000 is not a multiple of 3072 bytes; no records "
                            "declared.\n~Creating PDB Demo.pdb...\n3072...\n5000...\n~Done.\n"
                            "~Creating palm application Demo.prc...\r\n" + app + "~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.pdb"),
              ExpectedPdb("Demo.pdb", odd, kFixedPalmDate, false));
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.prc"), Stamped(templ, "Demo", nullptr));
}

TEST_F(Run, InputsThatAreOutputsAreRefused) {
    // Any input that names one of the two files the run writes, by any
    // spelling, letter case or link: refused before anything is written.
    const std::string pdb = out() + Sep() + "Demo.pdb";
    const std::string prc = out() + Sep() + "Demo.prc";
    const std::string prcOtherCase = out() + Sep() + "DEMO.PRC";
    // The same file with a "." folder in between: comparing the paths as text would miss it.
    const std::string dotted = out() + Sep() + "." + Sep() + "Demo.pdb";
    struct Case {
        const char* what;
        std::string templatePath, bdbPath;
    };
    std::vector<Case> cases = {
        {"template is the database", pdb, bdb()},
        {"template is the application", prc, bdb()},
        {"BDB is the database", tmpl(), pdb},
        {"BDB is the application", tmpl(), prc},
        {"template is the database, spelled with a dot", dotted, bdb()},
    };
#if defined(_WIN32)
    // File names on Windows are compared without regard to case, so DEMO.PRC is the file the run
    // is about to write.
    cases.push_back({"BDB is the application in capitals", tmpl(), prcOtherCase});
#else
    // The link is made before its target exists, which a symbolic link allows. The loop writes the
    // target before each run, so the tool sees a link to an existing file.
    fs::create_symlink(prc, root.path() / "in" / "link.prc");
    cases.push_back({"template is a link to the application", root.str("in") + "/link.prc", bdb()});
#endif
    for (const Case& c : cases) {
        // Both outputs are put back before each row, so the checks below show that this very run
        // left them alone. Neither stage may start: the refusal is the only line printed.
        WriteFile(pdb, "previous database");
        WriteFile(prc, "previous application");
        const RunResult r = Tool({"Demo", c.templatePath, c.bdbPath, out()});
        EXPECT_EQ(r.out, Native("~Source And Destination Cant Be The Same\n")) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(ReadFile(pdb), "previous database") << c.what;
        EXPECT_EQ(ReadFile(prc), "previous application") << c.what;
        EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << c.what;
    }
}

TEST_F(Run, OwnOutputsUnderAnotherSpellingAreRefusedOnAFirstRun) {
    // The outputs do not exist yet, so they have no identity to compare: the
    // run must still never read a file it has just written.
    const std::string s = Sep();
    // Has to exist for the spelling through "sub/.." to lead anywhere. It is also the only thing
    // the destination may hold after each run.
    fs::create_directory(root.path() / "out" / "sub");
    struct Case {
        const char* what;
        std::string templatePath, bdbPath;
    };
    std::vector<Case> cases = {
        {"template is the database, through .", out() + s + "." + s + "Demo.pdb", bdb()},
        {"template is the database, through ..", out() + s + "sub" + s + ".." + s + "Demo.pdb",
         bdb()},
        {"template is the database, doubled separator", out() + s + s + "Demo.pdb", bdb()},
        {"BDB is the application, through .", tmpl(), out() + s + "." + s + "Demo.prc"},
    };
#if defined(_WIN32)
    cases.push_back({"template is the database, trailing dot", out() + s + "Demo.pdb.", bdb()});
    cases.push_back({"template is the database, other case", out() + s + "DEMO.PDB", bdb()});
    cases.push_back({"template is the database, extended form", "\\\\?\\" + out() + s + "Demo.pdb",
                     bdb()});
#else
    // The file is missing, but its folder is not: the linked folder and the destination can be
    // recognised as one, even though the files cannot be compared yet.
    fs::create_directory_symlink(root.path() / "out", root.path() / "in" / "outlink");
    cases.push_back({"template is the database, through a linked folder",
                     root.str("in") + "/outlink/Demo.pdb", bdb()});
#endif
    for (const Case& c : cases) {
        const RunResult r = Tool({"Demo", c.templatePath, c.bdbPath, out()});
        EXPECT_EQ(r.out, Native("~Source And Destination Cant Be The Same\n")) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        // No row creates an output, so each one that follows is still a first run.
        EXPECT_EQ(ListDir(out()), std::vector<std::string>{"sub"}) << c.what;
    }
}

#if !defined(_WIN32)
TEST_F(Run, TemplateThatBecomesTheNewDatabaseIsNeverRead) {
    // A link to where the database will be: nothing there when the run
    // starts, the new database once the first stage is done.
    const std::string link = root.str("in") + "/link.prc";
    // The link leads nowhere at the start, so unlike in the tests above the first stage runs and
    // writes the database. By the time the template is due the link leads to that new file, and
    // the run has to stop there. The expected output shows the refusal in the second stage, with
    // the finished database kept.
    fs::create_symlink(root.path() / "out" / "Demo.pdb", link);
    const RunResult r = Tool({"Demo", link, bdb(), out()});
    EXPECT_EQ(r.out, "~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n"
                     "~Creating palm application Demo.prc...\r\n"
                     "~Source And Destination Cant Be The Same\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{"Demo.pdb"});
}

TEST_F(Run, NamesDifferingInCaseAreTwoFiles) {
    // On a case-sensitive file system dest/n.prc is not the application of N.
    const std::string lower = out() + "/n.prc";
    WriteFile(lower, templ);
    const RunResult r = Tool({"N", lower, bdb(), out()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(root.path() / "out" / "N.prc"), Stamped(templ, "N", nullptr));
    EXPECT_EQ(ReadFile(lower), templ);
}
#endif

TEST_F(Run, UnwritableDestination) {
    const std::string missing = root.str("nowhere");
    const RunResult r = Tool({"Demo", tmpl(), bdb(), missing});
    std::string app;
    Stamped(templ, "Demo", &app);
    // Here the cause is known, so the reason's exact text is checked and not masked. Both stages
    // fail on their own, each with its message and reason, and the closing "~Done." is still
    // printed.
    EXPECT_EQ(r.out, Native("~Output PDB path not found.\n" + Reason(kNoSuchFolder) +
                            "~Creating palm application Demo.prc...\r\n"
                            "~Cant Copy " + tmpl() + " To " + missing + Sep() + "Demo.prc\n" +
                            Reason(kNoSuchFolder) + "~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    // A missing destination is reported, never created.
    EXPECT_FALSE(Exists(missing));
}

TEST_F(Run, FolderInTheWayOfTheApplication) {
    fs::create_directory(root.path() / "out" / "Demo.prc");
    const RunResult r = Tool({"Demo", tmpl(), bdb(), out()});
    // Only the end of the output is searched for: the failure must come directly after the last
    // "found at" line. The start is that of any good run.
    EXPECT_NE(ReasonsMasked(r.out).find(Native("found at 155\n~Cant Copy " + tmpl() + " To " +
                                               out() + Sep() + "Demo.prc\n" + kAnyReason +
                                               "~Done.\r\n")),
              std::string::npos);
    EXPECT_EQ(r.status, 1);
    // The folder must survive the attempt to put a file in its place, and the database from the
    // first stage stays as well.
    EXPECT_TRUE(fs::is_directory(root.path() / "out" / "Demo.prc"));
    EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.pdb"), Pdb("Demo", data));
}

TEST_F(Run, LongDestinationIsUsedWhole) {
    // Over 300 characters of path in folders of ordinary length.
    fs::path deep = root.path() / "out";
    while (deep.string().size() < 320) deep /= std::string(60, 'd');
    fs::create_directories(deep);
    const RunResult r = Tool({"Demo", tmpl(), bdb(), deep.string()});
    EXPECT_EQ(r.out, GoodOutput("Demo", data, templ));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(deep / "Demo.pdb"), Pdb("Demo", data));
    EXPECT_EQ(ReadFile(deep / "Demo.prc"), Stamped(templ, "Demo", nullptr));
}

TEST_F(Run, NamesTooLongForTheFileSystem) {
    // The smallest is 255, the usual limit for one file name: it would fit alone, but ".pdb" makes
    // it 259.
    for (std::size_t length : {255u, 300u, 5000u}) {
        const std::string name(length, 'x');
        const RunResult r = Tool({name, tmpl(), bdb(), out()});
        // The files are written under short temporary names, and only the
        // rename into place finds the name too long.
        std::string found;
        Stamped(templ, name, &found);
        // The progress lines come before the failure, because the data goes to the temporary file
        // first. The name is cut to 31 without adding ".pdb", since each of these names is longer
        // than that by itself.
        EXPECT_EQ(ReasonsMasked(r.out),
                  Native(kWarning + "~Creating PDB " + name.substr(0, 31) +
                         "...\n3072...\n6144...\n~Output PDB " + out() + Sep() + name +
                         ".pdb could not be written.\n" + kAnyReason +
                         "~Creating palm application " + name + ".prc...\r\n" + found +
                         "~Cant Copy " + tmpl() + " To " + out() + Sep() + name + ".prc\n" +
                         kAnyReason + "~Done.\r\n"))
            << length;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
        // After the failed rename the temporary files must be gone too.
        EXPECT_EQ(ListDir(out()), std::vector<std::string>{});
    }
}

TEST_F(Run, HostileArguments) {
    const std::string folder = root.str("in");
    const std::string file = tmpl();
    // One folder name of 4000 characters, far above what a file system takes, unlike the long path
    // of ordinary folders in LongDestinationIsUsedWhole.
    const std::string deep = out() + Sep() + std::string(4000, 'd');
    std::string app;
    Stamped(templ, "Demo", &app);
    const std::string db = "~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n";
    const std::string noBdb = "~Input BDB not found.\n~Input BDB not found.\n";
    const std::string appStart = "~Creating palm application Demo.prc...\r\n";
    // `out` is the whole expected output with the system's reasons masked, `status` the expected
    // exit status: 2 for rows refused as wrong arguments, 1 for runs that fail on the way.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // In the row with an empty template the two spaces in "~Prcfile  Cant Be Found" are intended:
    // the empty path stands between them. The rows with an unusable destination still expect the
    // "found at" lines, as the template is read and stamped before the copy fails.
    std::vector<Case> cases = {
        {"all four empty", {"", "", "", ""}, "~Output Directory Not Specified\n" + kUsage, 2},
        {"empty destination", {"Demo", tmpl(), bdb(), ""}, "~Output Directory Not Specified\n" + kUsage, 2},
        {"empty template and BDB", {"Demo", "", "", out()},
         noBdb + appStart + "~Prcfile  Cant Be Found\n", 1},
        // Something that is there but is no file to read: reported as such,
        // never taken for the missing BDB's empty database.
        {"folder as template", {"Demo", folder, bdb(), out()},
         db + appStart + "~Prcfile " + folder + " could not be opened.\n" + kAnyReason, 1},
        {"folder as BDB", {"Demo", tmpl(), folder, out()},
         "~Input BDB " + folder + " could not be opened.\n" + kAnyReason + appStart + app +
             "~Done.\r\n",
         1},
        {"file as destination", {"Demo", tmpl(), bdb(), file},
         "~Output PDB path not found.\n" + kAnyReason + appStart + "~Cant Copy " + tmpl() +
             " To " + file + Sep() + "Demo.prc\n" + kAnyReason + "~Done.\r\n",
         1},
        {"4000-character destination", {"Demo", tmpl(), bdb(), deep},
         "~Output PDB path not found.\n" + kAnyReason + appStart + "~Cant Copy " + tmpl() +
             " To " + deep + Sep() + "Demo.prc\n" + kAnyReason + "~Done.\r\n",
         1},
    };
#if !defined(_WIN32)
    // Opening a FIFO to read normally waits until someone opens it to write, and nobody does here.
    // A tool that simply opened it would hang, so the test also shows that such a path is turned
    // down without waiting. /dev/null would read as an empty file, but must be reported as not
    // openable as well.
    const std::string fifo = root.str("in") + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({"/dev/null as template and BDB", {"Demo", "/dev/null", "/dev/null", out()},
                     "~Input BDB /dev/null could not be opened.\n" + kAnyReason +
                         appStart +
                         "~Prcfile /dev/null could not be opened.\n" + kAnyReason,
                     1});
    cases.push_back({"FIFO as template and BDB", {"Demo", fifo, fifo, out()},
                     "~Input BDB " + fifo + " could not be opened.\n" + kAnyReason +
                         appStart + "~Prcfile " + fifo +
                         " could not be opened.\n" + kAnyReason,
                     1});
#endif
    for (const Case& c : cases) {
        // Each row starts with a new, empty destination, so files written for one row cannot
        // influence the next.
        fs::remove_all(root.path() / "out");
        fs::create_directory(root.path() / "out");
        const RunResult r = Tool(c.args);
        EXPECT_EQ(ReasonsMasked(r.out), Native(c.out)) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << c.what;
    }
    // One row uses the template's own path as the destination folder. After all of them the
    // template must still hold its bytes.
    EXPECT_EQ(ReadFile(tmpl()), templ);
}

#if !defined(_WIN32)
// Shown text is UTF-8 here; the Windows runs check the same table through
// the ANSI code page.
TEST_F(Run, NamesInTheHandheldsCharacterSet) {
    for (const handheldnames::Case& c : handheldnames::Cases()) {
        // One run with the character set as the table spells it. The rows for the default set get
        // two more below.
        std::vector<RunOptions> runs(1);
        runs[0].env = {{"PILOT_CHARSET", c.charset}};
        // CP1252 is the default: no PILOT_CHARSET, or an empty one.
        if (handheldnames::Normalised(c.charset) == "CP1252") {
            // The new elements have no settings: the second run stays that way, to use the default
            // by leaving PILOT_CHARSET out, and the third passes it empty. All three must give the
            // same result.
            runs.resize(3);
            runs[2].env = {{"PILOT_CHARSET", std::string()}};
        }
        for (const RunOptions& options : runs) {
            fs::remove_all(root.path() / "out");
            fs::create_directory(root.path() / "out");
            const RunResult r = Tool({c.name, tmpl(), bdb(), out()}, options);
            EXPECT_EQ(r.out, HandheldOutput(c)) << c.what;
            EXPECT_EQ(r.status, 0) << c.what;
            // The name takes a different form in each place: the files on disk keep the name as
            // given, the database holds `c.database`, and the application holds `c.stamp`.
            EXPECT_EQ(ReadFile(root.path() / "out" / (c.name + ".pdb")),
                      ExpectedPdb(c.database, data, kFixedPalmDate))
                << c.what;
            EXPECT_EQ(ReadFile(root.path() / "out" / (c.name + ".prc")),
                      Stamped(templ, c.stamp, nullptr))
                << c.what;
            EXPECT_EQ(ListDir(out()), (std::vector<std::string>{c.name + ".pdb", c.name + ".prc"}))
                << c.what;
        }
    }
}
#endif

TEST_F(Run, UnknownPilotCharsetIsRefused) {
    // An older result is put in place to show that the refusal comes before anything is written:
    // it must still be there, unchanged and alone, after each value.
    WriteFile(root.path() / "out" / "Demo.pdb", "previous database");
    for (const std::string value : {"klingon", "UTF-7", "CP0", "37"}) {
        RunOptions options;
        options.env = {{"PILOT_CHARSET", value}};
        const RunResult r = Tool({"Demo", tmpl(), bdb(), out()}, options);
        EXPECT_EQ(r.out, Native("~PILOT_CHARSET " + value +
                                " is not a character set this system can convert to.\n"));
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(ListDir(out()), std::vector<std::string>{"Demo.pdb"}) << value;
        EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.pdb"), "previous database");
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
    }
}

TEST_F(Run, HelpAndVersionOnlyAlone) {
    const RunResult version = Tool({"--version"});
    EXPECT_EQ(version.out, Native("corvane " CORVANE_VERSION_TEXT "\n"));
    EXPECT_EQ(version.status, 0);
    // The short form must print exactly what the long one does; -h is checked against --help in
    // the same way below.
    EXPECT_EQ(Tool({"-V"}).out, version.out);
    const RunResult help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help names the program as it was started; the usage of argument
    // errors is the fixed text.
#if defined(_WIN32)
    const std::string program = "Corvane.exe";
#else
    const std::string program = "corvane";
#endif
    // rfind with position 0 can only match at the very start, so a result of 0 means that the help
    // begins with this text. What follows it is not fixed here, except for the one phrase checked
    // next.
    EXPECT_EQ(help.out.rfind(Native("~Usage:\n\t" + program +
                                    " 'display name' 'input prc' 'input bdb' "
                                    "'destination directory'\n\n"),
                             0),
              0u)
        << help.out;
    EXPECT_NE(help.out.find("destination directory  where NAME.pdb"), std::string::npos);
    EXPECT_EQ(Tool({"-h"}).out, help.out);
    // Anywhere else they are ordinary arguments.
    EXPECT_EQ(Tool({"--help", "-h"}).out, Native(kUsage));
    // The first argument is taken as a display name here, so what remains wrong is the missing
    // destination: the same answer as for any three arguments.
    EXPECT_EQ(Tool({"--version", tmpl(), bdb()}).out,
              Native("~Output Directory Not Specified\n" + kUsage));
    // With four arguments "-h" is a display name like any other, and the run writes files called
    // "-h.pdb" and "-h.prc".
    const RunResult named = Tool({"-h", tmpl(), bdb(), out()});
    EXPECT_EQ(named.out, GoodOutput("-h", data, templ));
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"-h.pdb", "-h.prc"}));
    EXPECT_EQ(ListDir(work()), std::vector<std::string>{});
}
