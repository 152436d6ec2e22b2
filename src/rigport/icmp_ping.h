// Reachability probe made before a VISA TCP/IP open.
#pragma once

#include <string>

#include "rigport/outcome.h"

namespace rigport {

// The wait for each reply, in ms, and the number of tries.
inline constexpr int kPingTimeoutMs = 4000;
inline constexpr int kPingTries = 3;

struct PingResult {
    // False when this process can open no ICMP socket (neither an
    // unprivileged datagram socket nor a raw one): the address counts as
    // reachable then.
    bool tested = true;
    // Fails with "<address> not found" or "Instrument <address> has no
    // response".
    Outcome outcome;
};

// Sends up to `tries` ICMP echo requests (no payload, TTL 255), waiting
// timeoutMs for each reply: a silent host fails after tries x timeoutMs
// (12 s); the first answer succeeds.
PingResult icmpPing(const std::string& address, int timeoutMs = kPingTimeoutMs,
                    int tries = kPingTries);

}  // namespace rigport
