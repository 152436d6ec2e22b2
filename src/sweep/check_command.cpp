/*
 * Splits a user's check command into words, runs it as a child process in a process group of its
 * own with the probe's values in its environment, and turns the way it ended into a pass/fail
 * verdict. commandVerdict drives the path: pointEnvironment builds the variables, runCheckCommand
 * spawns the child and polls waitpid while watching the stop flag, and the resulting CheckExit is
 * mapped to a Verdict or an exception that names the point through pointText. argv is expected to
 * come from splitCommand beforehand.
 */
#include "sweep/check_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine/text_formats.h"
#include "host/numbers.h"

extern char** environ;

namespace sweep {

// The state is the open quote character (0 outside quotes) and inWord; inWord becomes true on any
// non-blank character, an opening quote included, so '' yields an empty word. Example: a "b c" 'd'
// gives [a, b c, d].
std::vector<std::string> splitCommand(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < command.size() &&
                       (command[i + 1] == '"' || command[i + 1] == '\\')) {
                word += command[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            inWord = true;
            if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '\\' && i + 1 < command.size()) {
                // A backslash as the very last character fails the bounds test and is kept as
                // itself.
                word += command[++i];
            } else {
                word += c;
            }
        }
    }
    // Checked before the last word is pushed, so an unclosed quote never returns a partial word
    // list.
    if (quote != 0) {
        throw std::invalid_argument("the check command \"" + std::string(command) +
                                    "\" has an unclosed " + (quote == '"' ? "double" : "single") +
                                    " quote");
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    if (words.empty()) {
        throw std::invalid_argument("the check command is empty");
    }
    return words;
}

namespace {

// The environment of the child: ours with `extra` put in place.
std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    // environ is checked for null as well as scanned up to its null terminator.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' uses the whole entry as its name.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Inherited entries whose name matches any override are dropped, then every override is
        // appended; duplicate names in extra are all appended.
        for (const auto& [n, v] : extra) {
            replaced = replaced || n == name;
        }
        if (!replaced) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [n, v] : extra) {
        env.push_back(n + "=" + v);
    }
    return env;
}

// The pointers point into the buffers of texts, so texts must outlive the result and stay
// unchanged; the trailing null ends the argv/envp array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

// Spawn attributes that put the child in a process group of its own.
struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() {
        posix_spawnattr_init(&value);
        // Process group 0 makes the child's group id equal to its own pid, which is what
        // kill(-pid, …) targets.
        posix_spawnattr_setflags(&value, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&value, 0);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Without WUNTRACED, waitpid reports only termination, so "not signalled" here means the child
// exited.
CheckExit exitOf(int status) {
    if (WIFSIGNALED(status)) {
        return {CheckExit::Kind::Signalled, WTERMSIG(status)};
    }
    return {CheckExit::Kind::Exited, WEXITSTATUS(status)};
}

}  // namespace

CheckExit runCheckCommand(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::atomic<bool>& stop) {
    // Copies are needed because pointers takes mutable strings, while argv is const.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = childEnvironment(env);
    const std::vector<char*> argp = pointers(args);
    const std::vector<char*> envp = pointers(environment);
    // Its own process group, so that stopping it stops what it started too.
    const SpawnAttributes attributes;
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, and searches PATH when
    // argv[0] holds no slash.
    const int err =
        posix_spawnp(&pid, argp[0], nullptr, &attributes.value, argp.data(), envp.data());
    if (err != 0) {
        throw std::runtime_error("cannot run the check command " + argv.front() + ": " +
                                 std::strerror(err));
    }
    using namespace std::chrono_literals;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs; polling every 5 ms is what lets a change of stop
        // be noticed.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return exitOf(status);
        }
        // EINTR simply goes round the loop again.
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("cannot wait for the check command: ") +
                                     std::strerror(errno));
        }
        if (stop) {
            // A negative pid signals the whole group, reaching any processes the check started
            // that stayed in it.
            kill(-pid, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            // SIGTERM gets a 2 s grace period, checked every 10 ms; after SIGKILL, a blocking wait
            // reaps the child.
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(-pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            // The status is discarded, so the result is Stopped even if the child exited by itself
            // during the grace period.
            return {CheckExit::Kind::Stopped, 0};
        }
        std::this_thread::sleep_for(5ms);
    }
}

namespace {

std::string exactText(double v) {
    char s[32];
    // Up to 15 significant digits: 0.1 becomes "0.1" and 1e-7 becomes "1e-07".
    std::snprintf(s, sizeof s, "%.15g", v);
    return s;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> pointEnvironment(const Probe& p) {
    return {{"PW_POINT", std::to_string(p.point)},
            {"PW_RATE_HZ", exactText(p.rateHz)},
            {"PW_PKPK_UI", exactText(p.requestedPkPkUi)},
            {"PW_RANDOM_UI", exactText(p.randomUi)},
            {"PW_WAVEFORM", p.title}};
}

std::string pointText(const Probe& p) {
    return "point " + std::to_string(p.point) + " (" + engine::formatFrequency(p.rateHz) + ", " +
           host::num2str(p.requestedPkPkUi) + " UI)";
}

std::optional<Verdict> commandVerdict(const std::vector<std::string>& argv,
                                      const std::string& command, const Probe& p,
                                      const std::atomic<bool>& stop) {
    const CheckExit e = runCheckCommand(argv, pointEnvironment(p), stop);
    switch (e.kind) {
        case CheckExit::Kind::Stopped:
            // nullopt separates "stopped" from both verdicts, so callers must not read it as a
            // failure.
            return std::nullopt;
        case CheckExit::Kind::Signalled:
            throw std::runtime_error("the check command '" + command + "' was killed by signal " +
                                     std::to_string(e.code) + " at " + pointText(p));
        case CheckExit::Kind::Exited:
            break;
    }
    // Only statuses 0 and 1 are verdicts; any other status falls through to the throw.
    if (e.code == 0) {
        return Verdict::Pass;
    }
    if (e.code == 1) {
        return Verdict::Fail;
    }
    throw std::runtime_error("the check command '" + command + "' exited with status " +
                             std::to_string(e.code) + " at " + pointText(p) +
                             " (0 is pass, 1 fail; anything else stops the sweep)");
}

}  // namespace sweep
