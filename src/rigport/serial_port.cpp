/*
 * Drives a POSIX serial device for the RS232 transport. open puts the tty into raw mode at 9600
 * baud, with 8 data bits, no parity, one stop bit and no flow control. Each setter then reads the
 * current termios settings, changes one of them and writes them back, returning false for a value
 * it does not know. writeAll and readSome move bytes with poll-bounded waits and report Ok,
 * Timeout or Error, with the text in error. open must succeed before the setters or transfers are
 * used.
 */
#include "rigport/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "rigport/visa_types.h"

namespace rigport {
namespace {

// Only these rates are accepted: setBaudRate(14400) finds no entry and returns false without
// touching the port.
constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

int waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // An error or invalid-descriptor event becomes -1 with EIO, so callers stop instead of
        // retrying a read or write that keeps failing.
        if (n > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) {
            errno = EIO;
            return -1;
        }
        return n;
    }
}

}  // namespace

SerialPort::~SerialPort() = default;

int SerialPort::open(const std::string& device) {
    close();
    // The descriptor stays in the local port until configuration succeeds, so a failure returns
    // errno with fd_ still empty from close(). O_NOCTTY keeps the device from becoming the
    // controlling terminal.
    UniqueFd port(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port) {
        return errno;
    }
    const int fd = port.get();
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return errno;
    }
    // Raw mode: no echo, no line editing and no character translation, so binary data passes
    // through unchanged.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Sets one stop bit, no parity and no hardware flow control, and the size bits are cleared so
    // that CS8 can be set.
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With O_NONBLOCK, VMIN 1 makes an empty port read as EAGAIN, so that a
    // read of 0 bytes means the device has gone.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        return errno;
    }
    fd_ = std::move(port);
    device_ = device;
    return 0;
}

void SerialPort::close() {
    fd_.reset();
}

bool SerialPort::apply(const void* settings) {
    // settings must point to a termios; TCSANOW applies it at once, even while output is still
    // queued.
    return tcsetattr(fd_.get(), TCSANOW, static_cast<const termios*>(settings)) == 0;
}

bool SerialPort::setBaudRate(std::uint32_t baud) {
    for (const auto& [rate, code] : kSpeeds) {
        if (rate == baud) {
            termios t{};
            if (tcgetattr(fd_.get(), &t) != 0) {
                return false;
            }
            // Only the speed changes; the other settings come from tcgetattr.
            cfsetispeed(&t, code);
            cfsetospeed(&t, code);
            return apply(&t);
        }
    }
    return false;
}

bool SerialPort::setDataBits(unsigned bits) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (bits < 5 || bits > 8) {
        return false;
    }
    termios t{};
    if (tcgetattr(fd_.get(), &t) != 0) {
        return false;
    }
    // bits - 5 indexes the table, so 7 data bits selects CS7.
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[bits - 5];
    return apply(&t);
}

bool SerialPort::setParity(unsigned visaParity) {
    termios t{};
    if (tcgetattr(fd_.get(), &t) != 0) {
        return false;
    }
    // All parity bits are cleared first, so going from odd to even leaves no PARODD behind. An
    // unknown value returns false before apply runs.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (visaParity) {
        case VI_ASRL_PAR_NONE:
            break;
        case VI_ASRL_PAR_ODD:
            t.c_cflag |= PARENB | PARODD;
            break;
        case VI_ASRL_PAR_EVEN:
            t.c_cflag |= PARENB;
            break;
        case VI_ASRL_PAR_MARK:
            // CMSPAR fixes the parity bit: with PARODD it is mark, without it space.
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case VI_ASRL_PAR_SPACE:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            return false;
    }
    return apply(&t);
}

bool SerialPort::setStopBits(unsigned visaStopBits) {
    termios t{};
    if (tcgetattr(fd_.get(), &t) != 0) {
        return false;
    }
    // Only one or two stop bits are supported; any other value returns false and leaves the port
    // unchanged.
    if (visaStopBits == VI_ASRL_STOP_ONE) {
        t.c_cflag &= ~CSTOPB;
    } else if (visaStopBits == VI_ASRL_STOP_TWO) {
        t.c_cflag |= CSTOPB;
    } else {
        return false;
    }
    return apply(&t);
}

bool SerialPort::setFlowControl(unsigned visaFlow) {
    // Both flags may be set together, and 0 turns all flow control off; any other bit returns
    // false.
    if ((visaFlow & ~(VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS)) != 0) {
        return false;
    }
    termios t{};
    if (tcgetattr(fd_.get(), &t) != 0) {
        return false;
    }
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~CRTSCTS;
    if ((visaFlow & VI_ASRL_FLOW_XON_XOFF) != 0) {
        t.c_iflag |= IXON | IXOFF;
        // The start and stop characters that the XON/XOFF handshake sends.
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    if ((visaFlow & VI_ASRL_FLOW_RTS_CTS) != 0) {
        t.c_cflag |= CRTSCTS;
    }
    return apply(&t);
}

SerialPort::Result SerialPort::writeAll(const void* data, std::size_t length, int timeoutMs,
                                        std::string& error) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd_.get(), p, length);
        if (n > 0) {
            p += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = "write to " + device_ + ": " + std::strerror(errno);
            return Result::Error;
        }
        // After EAGAIN or EINTR the code waits for room; timeoutMs bounds each wait, not the whole
        // write.
        const int ready = waitFor(fd_.get(), POLLOUT, timeoutMs);
        if (ready < 0) {
            error = "write to " + device_ + ": " + std::strerror(errno);
            return Result::Error;
        }
        if (ready == 0) {
            error = "write to " + device_ + " timed out";
            return Result::Timeout;
        }
    }
    return Result::Ok;
}

SerialPort::Result SerialPort::readSome(std::string& to, int timeoutMs, std::string& error) {
    char buffer[4096];
    for (;;) {
        // Appends one chunk of up to 4096 bytes per call.
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n > 0) {
            to.append(buffer, static_cast<std::size_t>(n));
            return Result::Ok;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            error = "read from " + device_ + ": " +
                    (n == 0 ? std::string("device closed") : std::strerror(errno));
            return Result::Error;
        }
        const int ready = waitFor(fd_.get(), POLLIN, timeoutMs);
        if (ready < 0) {
            error = "read from " + device_ + ": " + std::strerror(errno);
            return Result::Error;
        }
        if (ready == 0) {
            // A time-out leaves error unset, whereas writeAll writes a message in that case.
            return Result::Timeout;
        }
    }
}

void SerialPort::discardInput() {
    if (fd_) {
        // Drops bytes the kernel has received that have not yet been read; does nothing when the
        // port is closed.
        tcflush(fd_.get(), TCIFLUSH);
    }
}

void SerialPort::discardOutput() {
    if (fd_) {
        tcflush(fd_.get(), TCOFLUSH);
    }
}

}  // namespace rigport
