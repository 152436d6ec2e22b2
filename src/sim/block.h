// Generic IEEE 488.2 definite-length block framing: "#", one digit d, the byte
// count written with d digits, then the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// Number of decimal digits of n (1 for 0).
int decimalDigits(std::size_t n);

// "#<d><n>" for a block of n bytes ("#10" for an empty block); n below 10^9,
// the largest count nine digits can announce.
std::string blockHeader(std::size_t n);

// The whole block: header followed by the bytes.
std::string definiteBlock(std::string_view bytes);

}  // namespace sim
