/*
 * Maps the command line to one action and turns its outcome into the process exit code.
 */
#include <cstdio>
#include <string>

#include "shell/arguments.h"
#include "shell/magazine.h"
#include "shell/pictures.h"

int main(int argc, char** argv) {
    switch (ReadArguments(argc, argv)) {
        case ArgumentsAction::Run:
            RunMagazine();
            return 0;
        case ArgumentsAction::ViewFiles:
            RunPictureFiles(FileArguments(argc, argv));
        // Never reached from the case above: RunPictureFiles is [[noreturn]] and ends the program
        // with its own exit code.
        case ArgumentsAction::Help:
            std::fputs(HelpText().c_str(), stdout);
            // Output may sit in the buffer until flushed, so a full disk may only show here.
            return std::fflush(stdout) == 0 ? 0 : 1;
        case ArgumentsAction::Version:
            std::fputs(VersionText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case ArgumentsAction::Refuse:
            std::fputs(RefusalText(argc, argv).c_str(), stderr);
            return 2;
    }
    return 2;
}
