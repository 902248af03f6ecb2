#include "driver/driver.h"
#include "fileutil/system.h"

int main(int argc, char* argv[]) {
    corvane::PrepareProcess();
    return corvane::Run(corvane::CommandLine(argc, argv));
}
