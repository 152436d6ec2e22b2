// The user's check command of a sweep: split into its words without a shell
// and run with the point in its environment; its exit status is the verdict.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sweep/sweep.h"

namespace sweep {

// The words of a command line as a shell would split a simple command, and
// nothing more: words are separated by blanks; 'single quotes' keep what
// they hold as it stands, "double quotes" keep blanks (a backslash there
// escapes " and \ only), and a backslash outside quotes keeps the next
// character. No variables, globs, pipes or redirections. An unclosed quote
// or an empty command throws std::invalid_argument quoting the command.
std::vector<std::string> splitCommand(std::string_view command);

// How a check command ended.
struct CheckExit {
    enum class Kind { Exited, Signalled, Stopped };
    Kind kind = Kind::Exited;
    int code = 0;  // the exit status, or the signal
};

// Runs argv[0] (looked up in PATH when it holds no slash) with argv, the
// process's environment plus `env` (NAME, value; replacing variables of the
// same name), and standard input, output and error inherited, in a process
// group of its own. Waits for it; when `stop` becomes true meanwhile, the
// group is sent SIGTERM (SIGKILL after 2 s) and the result is Stopped. A program that cannot be
// started throws std::runtime_error with the system's reason.
CheckExit runCheckCommand(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::atomic<bool>& stop);

// The environment a check gets for a probe: PW_POINT, PW_RATE_HZ,
// PW_PKPK_UI (the deviation played), PW_RANDOM_UI and PW_WAVEFORM (the title).
std::vector<std::pair<std::string, std::string>> pointEnvironment(const Probe& p);

// The verdict of the check command `argv` (split from `command`) on a probe:
// exit status 0 pass, 1 fail; nullopt when `stop` ended it. Any other
// status, a signal, or a program that cannot be started throws
// std::runtime_error naming the command and the point.
std::optional<Verdict> commandVerdict(const std::vector<std::string>& argv,
                                      const std::string& command, const Probe& p,
                                      const std::atomic<bool>& stop);

// "point 2 (5 kHz, 1.5 UI)".
std::string pointText(const Probe& p);

}  // namespace sweep
