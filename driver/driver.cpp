#include "driver/driver.h"

#include <cstdint>
#include <cstdlib>

#include "fileutil/fileutil.h"
#include "palm/palm.h"

namespace corvane {

namespace {

constexpr std::size_t kNameWarningLength = 18;

// Copies the template to a temporary file in the working directory, stamps
// the display name into it and copies the result to the destination.
// Returns 1 when the application file was written, 0 after a reported failure.
int ApplicationStage(const std::string& displayName, const std::string& templatePath,
                     const std::string& destination) {
    Say("~Creating palm application %s.prc...\r\n", displayName.c_str());

    // Check the template before anything is created.
    if (!OpenInput(templatePath)) {
        Say("~Prcfile %s Cant Be Found\n", templatePath.c_str());
        return 0;
    }

    const std::string tempPath = displayName + ".prc" + ".tmp";
    const std::string finalPath = ComposePath(destination, displayName, ".prc");

    if (EqualIgnoringAsciiCase(templatePath, tempPath) || SameFile(templatePath, tempPath)) {
        // The template itself is the temporary file: leave it exactly as it is.
        Say("~Source And Destination Cant Be The Same\n");
        return 0;
    }
    if (!FileCopy(templatePath, tempPath)) {
        Say("~Cant Copy %s To %s\n", templatePath.c_str(), tempPath.c_str());
        Say("~Done.\r\n");
        return 0;
    }

    int ok = StampIconName(tempPath.c_str(), displayName.c_str());
    if (ok && !FileCopy(tempPath, finalPath)) {
        Say("~Cant Copy %s To %s\n", tempPath.c_str(), finalPath.c_str());
        ok = 0;
    }
    RemoveFile(tempPath);
    Say("~Done.\r\n");
    return ok;
}

}  // namespace

int PrintUsage() {
    return Say("~Usage:\n\tCorvane.exe 'display name' 'input prc' 'input bdb' "
               "'destination directory'\n");
}

bool NameHasPathSeparator(const std::string& name) {
#if defined(_WIN32)
    return name.find_first_of("/\\:") != std::string::npos;
#else
    return name.find('/') != std::string::npos;
#endif
}

std::string ComposePath(const std::string& directory, const std::string& name,
                        const std::string& ending) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size() + ending.size());
    path += directory;
    path += kPathSeparator;
    path += name;
    path += ending;
    return path;
}

int Run(int argc, char* argv[]) {
    // argv[0] is the program; four arguments follow, any further are ignored.
    if (argc < 4) {
        PrintUsage();
        return kExitUsage;
    }
    // An empty destination is no destination: joined to the name it would
    // put the files at the root of the file system.
    if (argc == 4 || argv[4][0] == '\0') {
        Say("~Output Directory Not Specified\n");
        PrintUsage();
        return kExitUsage;
    }
    const std::string displayName = argv[1];
    const std::string templatePath = argv[2];
    const std::string bdbPath = argv[3];
    const std::string destination = argv[4];

    if (NameHasPathSeparator(displayName)) {
        Say("~Display name %s must not contain a path separator.\n", displayName.c_str());
        return kExitUsage;
    }
    std::uint32_t fixedDate = 0;
    if (ReadSourceDateEpoch(fixedDate) == DateSource::Malformed) {
        Say("~SOURCE_DATE_EPOCH %s is not a valid time (whole seconds since 1970, at most "
            "%lld).\n",
            std::getenv("SOURCE_DATE_EPOCH"),
            static_cast<long long>(0xFFFFFFFFLL - kPalmToUnixSeconds));
        return kExitUsage;
    }
    if (displayName.size() > kNameWarningLength) {
        Say("~Warning Project Name Not Too Long, Go To View->Options and input the name in "
            "\"Application Name\" box\n");
    }

    // Database stage: its failures are reported and the run goes on.
    const std::string databaseName = displayName + ".pdb";
    PdbWriter writer(databaseName, "DATA", "QARN", bdbPath,
                     ComposePath(destination, displayName, ".pdb"));
    bool ok = writer.Create() == 1;

    // Application stage.
    if (ApplicationStage(displayName, templatePath, destination) != 1) ok = false;

    if (!StdoutOk()) ok = false;
    return ok ? kExitDone : kExitFailed;
}

}  // namespace corvane
