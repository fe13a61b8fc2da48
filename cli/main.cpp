// upgrade-cli: the command-line front end over the same tasks and select rules as the wizard.
#include "cli/session.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
    return RunCli(PlatformArguments(argc, argv));
}
