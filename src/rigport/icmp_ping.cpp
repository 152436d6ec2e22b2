/*
 * Probes whether an IPv4 host answers ICMP echo. icmpPing opens a socket and resolves the address,
 * then for each try sends one echo request and hands the socket to awaitReply. awaitReply reads
 * packets until the matching reply arrives or that try's deadline passes. The checksum is computed
 * over the header before sending, and resolve turns a dotted address or a host name into one IPv4
 * address.
 */
#include "rigport/icmp_ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "rigport/handles.h"

namespace rigport {
namespace {

// Internet checksum: sums the bytes as big-endian 16-bit words, pads an odd last byte with a zero
// low byte, folds carries back in and returns the complement in network order; a sum of 0x1FFFE
// folds to 0xFFFF and complements to 0.
std::uint16_t checksum(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return htons(static_cast<std::uint16_t>(~sum));
}

// A numeric IPv4 literal is taken as is; otherwise the name is looked up for IPv4 only and the
// first address found is used, with AddressList freeing the list on both paths.
bool resolve(const std::string& address, in_addr& to) {
    if (inet_pton(AF_INET, address.c_str(), &to) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(address.c_str(), nullptr, &hints, &list);
    const AddressList found(list);
    if (rc != 0 || !found) {
        return false;
    }
    to = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    return true;
}

// Waits until the deadline for the echo reply with this sequence number.
bool awaitReply(int fd, bool raw, std::uint16_t id, std::uint16_t sequence, in_addr from,
                std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        // Recomputed on each pass, so packets that do not match use up the same try's time rather
        // than extending it.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        std::uint8_t packet[1500];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = recvfrom(fd, packet, sizeof packet, 0,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n <= 0 || sender.sin_addr.s_addr != from.s_addr) {
            continue;
        }
        std::size_t offset = 0;
        if (raw) {  // a raw socket hands over the IP header too
            // The IHL nibble counts 32-bit words: a first byte of 0x45 gives 5, a 20-byte header.
            offset = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        }
        if (static_cast<std::size_t>(n) < offset + sizeof(icmphdr)) {
            continue;
        }
        icmphdr reply;
        std::memcpy(&reply, packet + offset, sizeof reply);
        // A datagram socket's kernel chooses the identifier and filters by it.
        if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == sequence &&
            (!raw || ntohs(reply.un.echo.id) == id)) {
            return true;
        }
    }
}

}  // namespace

PingResult icmpPing(const std::string& address, int timeoutMs, int tries) {
    bool raw = false;
    // An unprivileged datagram ICMP socket is tried first, and a raw one, which needs privileges,
    // second.
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!socket) {
        socket.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        raw = true;
    }
    if (!socket) {
        return {.tested = false, .outcome = {}};
    }
    const int fd = socket.get();
    in_addr target{};
    if (!resolve(address, target)) {
        return {.tested = true, .outcome = Outcome::failure(address + " not found")};
    }
    const int ttl = 255;
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    // The low 16 bits of the process id; only a raw socket's replies are checked against it.
    const auto id = static_cast<std::uint16_t>(getpid() & 0xFFFF);
    for (int attempt = 1; attempt <= tries; ++attempt) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        icmphdr request{};
        request.type = ICMP_ECHO;
        request.un.echo.id = htons(id);
        // Sequence numbers run from 1 to tries, so a late reply to an earlier try is skipped by
        // awaitReply; with tries below 1 no request goes out and the host counts as silent.
        request.un.echo.sequence = htons(static_cast<std::uint16_t>(attempt));
        request.checksum = checksum(&request, sizeof request);
        const ssize_t sent = sendto(fd, &request, sizeof request, 0,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == static_cast<ssize_t>(sizeof request) &&
            awaitReply(fd, raw, id, static_cast<std::uint16_t>(attempt), target, deadline)) {
            return {};
        }
    }
    return {.tested = true,
            .outcome = Outcome::failure("Instrument " + address + " has no response")};
}

}  // namespace rigport
