// phase-wobble: the headless command-line front end.
#include "cli/commands.h"

int main(int argc, char** argv) {
    return cli::runCommandLine(argc, argv);
}
