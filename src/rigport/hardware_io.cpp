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

Outcome HardwareIO::setSerialParameter(int, int) {
    return {};
}

bool HardwareIO::transferFile(const std::string&, const std::string&) {
    return false;
}

Outcome HardwareIO::sendCommand(const std::string& text) {
    return write(text + "\n");
}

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
    {
        // The two empty lines answer ftp's name and password prompts.
        std::ofstream commands(kCommandFile, std::ios::binary | std::ios::trunc);
        commands << "\n\nbinary\nbinary\n"
                 << "put " << localFile << " " << remotePrefix << localFile << "\n"
                 << "quit";
        if (!commands) {
            std::remove(kCommandFile);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kCommandFile, O_RDONLY, 0);
    std::string program = "ftp";
    std::string host = address;
    char* argv[] = {program.data(), host.data(), nullptr};
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, "ftp", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::remove(kCommandFile);
    return started == 0;
}

}  // namespace rigport
