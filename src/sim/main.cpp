// phase-wobble-sim: the simulated signal generator as a program.
#include "sim/program.h"

int main(int argc, char** argv) {
    return sim::runProgram(argc, argv, "phase-wobble-sim");
}
