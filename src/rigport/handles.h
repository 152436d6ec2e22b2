// Owners of the system handles the I/O module holds: each closes its handle
// exactly once, when it goes, so that no return path closes anything by hand.
#pragma once

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace rigport {

// A file descriptor: a socket, a serial device, the ICMP socket of a probe.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Hands the descriptor to a new owner (an RPC client that closes it).
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct LibraryClose {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};
// A shared library opened with dlopen.
using LibraryHandle = std::unique_ptr<void, LibraryClose>;

struct AddressListFree {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
// The addresses getaddrinfo found.
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

}  // namespace rigport
