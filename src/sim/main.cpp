// phase-wobble-sim: the simulated signal generator as a program.
#include <string_view>

#include "sim/program.h"

int main(int argc, char** argv) {
    // Named as it was called: "phase-wobble sim" when the command line starts it.
    const std::string_view called = argc > 0 ? argv[0] : "";
    const std::string_view name = called.substr(called.rfind('/') + 1);
    return sim::runProgram(argc, argv, name.empty() ? "phase-wobble-sim" : name);
}
