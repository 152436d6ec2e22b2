/*
 * Gives transports default behaviour for the optional operations, and builds the line-oriented
 * command and query on top of each transport's own write and read. It also uploads files by
 * driving the system ftp client through a generated command file.
 */
#include "rigport/hardware_io.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

extern char** environ;

namespace rigport {

// The default accepts any parameter and changes nothing; only a transport that overrides it
// applies serial settings.
Outcome HardwareIO::setSerialParameter(int, int) {
    return {};
}

bool HardwareIO::transferFile(const std::string&, const std::string&) {
    return false;
}

Outcome HardwareIO::sendCommand(const std::string& text) {
    return write(text + "\n");
}

// Each step's failure is returned at once, so a failed flush sends nothing and a failed write
// reads nothing.
Outcome HardwareIO::query(std::string& reply, const std::string& command, int bufferSize) {
    const std::string line = command + "\n";
    if (Outcome flushed = flushInput(); !flushed) {
        return flushed;
    }
    if (Outcome written = write(line); !written) {
        return written;
    }
    return read(reply, bufferSize);
}

void HardwareIO::sleep(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

bool ftpPut(const std::string& address, const std::string& remotePrefix,
            const std::string& localFile) {
    static const char* const kCommandFile = "_commands.txt";
    // The command file goes whatever happens.
    struct CommandFile {
        ~CommandFile() { std::remove(kCommandFile); }
    } commandFile;
    {
        // The two empty lines answer ftp's name and password prompts.
        std::ofstream commands(kCommandFile, std::ios::binary | std::ios::trunc);
        // For prefix "/data/" and file "w.wfm" the put line reads "put w.wfm /data/w.wfm".
        commands << "\n\nbinary\nbinary\n"
                 << "put " << localFile << " " << remotePrefix << localFile << "\n"
                 << "quit";
        // The check runs inside the block; the stream closes at the block's end, which flushes the
        // commands to disk before ftp opens the file.
        if (!commands) {
            return false;
        }
    }
    // ftp reads the command file as its input.
    struct SpawnActions {
        SpawnActions() { posix_spawn_file_actions_init(&actions); }
        ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
        posix_spawn_file_actions_t actions;
    } spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, kCommandFile, O_RDONLY, 0);
    std::string program = "ftp";
    std::string host = address;
    // posix_spawnp takes mutable strings, hence the local copies; it searches PATH for ftp and
    // passes this process's environment.
    char* argv[] = {program.data(), host.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ftp", &spawn.actions, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    // Waits again only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace rigport
