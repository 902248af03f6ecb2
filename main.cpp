#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "console/console.h"
#include "driver/driver.h"
#include "platform/process.h"
#include "text/line_text.h"

namespace {

// An exception thrown where none may pass (a destructor, say): the
// temporary files go all the same before the process aborts.
[[noreturn]] void OnTerminate() {
    corvane::RemoveTemporaries();
    std::abort();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!corvane::PrepareProcess()) {
        // Said only where standard output is open; nothing else is touched.
        corvane::SayFixed("~Standard input, output or error is closed and the null device "
                          "cannot be opened in its place.\n");
        return corvane::kExitUsage;
    }
    std::set_terminate(OnTerminate);
    try {
        return corvane::Run(corvane::CommandLine(argc, argv));
    } catch (const std::bad_alloc&) {
        // Unwinding has closed and removed the run's temporary files on the
        // way here; whatever is still registered goes too. Nothing below
        // allocates.
        corvane::RemoveTemporaries();
        corvane::SayFixed("~Out of memory.\n");
    } catch (const std::exception& e) {
        corvane::RemoveTemporaries();
        try {
            corvane::Say("~Internal error: %s\n", corvane::ShownText(e.what()).c_str());
        } catch (...) {
            corvane::SayFixed("~Internal error.\n");
        }
    } catch (...) {
        corvane::RemoveTemporaries();
        corvane::SayFixed("~Internal error.\n");
    }
    corvane::StdoutOk();
    return corvane::kExitFailed;
}
