/*
 * Builds IEEE 488.2 definite-length blocks: the digit count of the byte count, the count itself,
 * then the bytes.
 */
#include "sim/block.h"

namespace sim {

int decimalDigits(std::size_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

std::string blockHeader(std::size_t n) {
    // A 1234-byte block gives "#41234".
    return "#" + std::to_string(decimalDigits(n)) + std::to_string(n);
}

std::string definiteBlock(std::string_view bytes) {
    std::string out = blockHeader(bytes.size());
    out.append(bytes);
    return out;
}

}  // namespace sim
