#include "driver/driver.h"

#include <cstdint>
#include <initializer_list>

#include "console/console.h"
#include "driver/application_stage.h"
#include "driver/database_stage.h"
#include "driver/run_environment.h"
#include "files/file.h"
#include "palm/palm_time.h"
#include "palm/pdb_writer.h"
#include "palm/stamp.h"
#include "platform/codecs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "text/handheld_charset.h"
#include "text/line_text.h"

#if !defined(CORVANE_VERSION)
#define CORVANE_VERSION "0.0.0"
#endif

namespace corvane {

namespace {

constexpr std::size_t kNameWarningLength = 18;

// The help names the program as it was started (corvane, Corvane.exe, or
// whatever it was installed as); the usage that argument errors print is
// the fixed text callers match.
void PrintHelp(const std::string& program) {
    std::string name = EntryNameOf(program);
    if (name.empty()) name = "corvane";
    Say("~Usage:\n\t%s 'display name' 'input prc' 'input bdb' 'destination directory'\n",
        ShownText(name).c_str());
    Say(
        "\n"
        "Writes a Palm database and a Palm application for a database application:\n"
        "  display name           the application's name; the two files are named after it\n"
        "                         and it is stamped into the application (at most 19 bytes)\n"
        "  input prc              the PRC application template, holding the name placeholder\n"
        "  input bdb              the data: a whole number of 3072-byte records\n"
        "  destination directory  where NAME.pdb (type DATA, creator QARN, one record per\n"
        "                         3072 bytes of the BDB) and NAME.prc are written\n"
        "\n"
        "Options, each alone on the command line:\n"
        "  -h, --help     print this text\n"
        "  -V, --version  print the version\n"
        "\n"
        "SOURCE_DATE_EPOCH, when set, fixes the database's dates. PILOT_CHARSET names the\n"
        "handheld's character set (default: CP1252; on Windows the ANSI code page).\n"
        "Exit status: 0 both files written, 1 a failure was reported, 2 nothing done.\n");
}

// True when an input is one of the files the run writes: the run would
// replace it before, or while, it is read. An input that is open is also
// compared by the identity of what was opened.
struct Input {
    const std::string& path;
    const File& file;
};
bool InputIsAnOutput(std::initializer_list<Input> inputs,
                     std::initializer_list<std::string> outputs) {
    for (const Input& in : inputs) {
        for (const std::string& out : outputs) {
            if (SamePathOrFile(in.path, out)) return true;
            if (in.file.IsOpen() && SameId(in.file.Id(), IdOfPath(out))) return true;
        }
    }
    return false;
}

}  // namespace

void PrintUsage() {
    Say("~Usage:\n\tCorvane.exe 'display name' 'input prc' 'input bdb' "
               "'destination directory'\n");
}

int Run(const std::vector<std::string>& args) { return Run(args, ReadRunEnvironment()); }

int Run(const std::vector<std::string>& args, const RunEnvironment& environment) {
    // The program, then four arguments; any further are ignored. An option is
    // one only when it is the one and only argument.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        PrintHelp(args[0]);
        return StdoutOk() ? kExitDone : kExitFailed;
    }
    if (args.size() == 2 && (args[1] == "--version" || args[1] == "-V")) {
        Say("corvane %s\n", CORVANE_VERSION);
        return StdoutOk() ? kExitDone : kExitFailed;
    }
    if (args.size() < 4) {
        PrintUsage();
        return kExitUsage;
    }
    // An empty destination is no destination: joined to the name it would
    // put the files at the root of the file system.
    if (args.size() == 4 || args[4].empty()) {
        Say("~Output Directory Not Specified\n");
        PrintUsage();
        return kExitUsage;
    }
    const std::string& displayName = args[1];
    const std::string& templatePath = args[2];
    const std::string& bdbPath = args[3];
    const std::string& destination = args[4];

    // File names are the whole name as given; messages show what the
    // handheld will show. A line break in the name would split the run's
    // messages into lines of their own; no file system wants one in a file
    // name either.
    if (HasControlCharacter(displayName)) {
        Say("~Display name %s must not contain a control character.\n",
            ShownText(displayName).c_str());
        return kExitUsage;
    }
    if (!IsText(displayName)) {
        Say("~Display name %s is not valid Unicode text.\n", ShownText(displayName).c_str());
        return kExitUsage;
    }
    switch (CheckFileName(displayName)) {
    case FileNameCheck::Allowed:
        break;
    case FileNameCheck::PathSeparator:
        Say("~Display name %s must not contain a path separator.\n",
            ShownText(displayName).c_str());
        return kExitUsage;
    case FileNameCheck::NotAllowed:
        // Only Windows refuses names beyond their separators.
        Say("~Display name %s is not a valid Windows file name.\n", ShownText(displayName).c_str());
        return kExitUsage;
    }
    std::uint32_t date = 0;
    std::string clock;
    switch (DatabaseDate(environment, date, &clock)) {
    case DateSource::Malformed:
        // Quoted, so that spaces at either end can be seen.
        Say("~SOURCE_DATE_EPOCH \"%s\" is not a valid time (whole seconds since 1970, at "
            "most %lld).\n",
            ShownText(*environment.sourceDateEpoch).c_str(),
            static_cast<long long>(kLastSourceDateEpoch));
        return kExitUsage;
    case DateSource::ClockOutOfRange:
        // A date that would wrap to 1904 is no date: nothing is written.
        Say("~The clock says %s, outside the dates a Palm database can hold (1904-01-01 "
            "00:00:00 to 2040-02-06 06:28:15 local time); set SOURCE_DATE_EPOCH to the date "
            "to use.\n",
            clock.c_str());
        return kExitUsage;
    case DateSource::ClockUnreadable:
        // Without a time the date would be 0, 1904-01-01: nothing is written.
        Say("~The clock cannot be read as a local time; set SOURCE_DATE_EPOCH to the date to "
            "use.\n");
        return kExitUsage;
    case DateSource::Clock:
    case DateSource::Fixed:
        break;
    }
    // The name in the handheld's character set, for both files.
    HandheldCharset charset;
    const std::string& charsetValue = environment.pilotCharset;
    std::string storedName;
    bool exact = true;
    if (!HandheldCharset::FromSetting(charsetValue, SystemCodePage(), charset) ||
        !charset.StoredName(displayName, storedName, exact)) {
        Say("~PILOT_CHARSET %s is not a character set this system can convert to.\n",
            ShownText(charsetValue.empty() ? charset.name().name : charsetValue).c_str());
        return kExitUsage;
    }
    const std::string shownName = ShownText(charset.TextOf(storedName));
    // The same check on the name as the handheld reads it: a name that is not
    // UTF-8 is stored byte for byte, and its bytes may be controls there (0x85
    // in ISO-8859-1, 0x8D in CP1252, a stray 0x85 in UTF-8 to a byte reader).
    if (charset.HoldsControlCharacter(storedName)) {
        Say("~Display name %s must not contain a control character.\n", shownName.c_str());
        return kExitUsage;
    }
    if (storedName.size() > kNameWarningLength) {
        Say("~Warning Project Name Not Too Long, Go To View->Options and input the name in "
            "\"Application Name\" box\n");
    }
    if (!exact) {
        Say("~Warning Display name cannot be stored exactly in %s; it is stored as %s\n",
            charset.name().name.c_str(), shownName.c_str());
    }

    const std::string pdbPath = JoinPath(destination, displayName + ".pdb");
    const std::string prcPath = JoinPath(destination, displayName + ".prc");
    // Both inputs are opened before anything is written, so that no run reads
    // a file it wrote, whatever the spelling of its path. What failed to open
    // is reported by its stage.
    File bdb, tmpl;
    const File::OpenResult bdbOpened = bdb.OpenExisting(bdbPath);
    const File::OpenResult tmplOpened = tmpl.OpenExisting(templatePath);
    if (InputIsAnOutput({{bdbPath, bdb}, {templatePath, tmpl}}, {pdbPath, prcPath})) {
        Say("~Source And Destination Cant Be The Same\n");
        return kExitFailed;
    }

    // Database stage: its failures are reported and the run goes on. The
    // name is cut to 31 bytes twice, on purpose: here on a character boundary
    // of the handheld's set (so that no character is left half), and again
    // by PdbWriter, which keeps its own 32-byte field zero-terminated
    // whatever it is given (here that second cut changes nothing). The stamp
    // is cut to 19 bytes the same way, for the 20-byte placeholder.
    std::string databaseName = storedName + ".pdb";
    databaseName.resize(charset.PrefixLength(databaseName, kDatabaseNameLength));
    FileId databaseWritten;
    bool ok = DatabaseStage(databaseName, ShownText(charset.TextOf(databaseName)),
                            {bdb, bdbOpened, bdbPath}, pdbPath, date,
                            databaseWritten) == DatabaseResult::Complete;

    // Application stage.
    const std::string stamp =
        IconStamp(storedName, charset.PrefixLength(storedName, kIconPlaceholderSize - 1));
    if (!ApplicationStage(shownName, stamp, {tmpl, tmplOpened, templatePath}, prcPath,
                          databaseWritten)) {
        ok = false;
    }

    if (!StdoutOk()) ok = false;
    return ok ? kExitDone : kExitFailed;
}

}  // namespace corvane
