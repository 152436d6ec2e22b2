// phase-wobble's headless commands: calc, download, refresh, stop, ping,
// query, sim, rates, analyze and sweep.
#pragma once

namespace cli {

// Exit codes: 0 success; 1 the work failed (instrument, file, calculation);
// 2 the command line was wrong (unknown flag or field, a value a field does
// not take). Every failure ends with one line on standard error.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int runCommandLine(int argc, char** argv);

}  // namespace cli
