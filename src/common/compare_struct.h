// Deep comparison of two records (structures), as the calculation gate uses
// it to tell whether the parameters changed since the last calculation.
#pragma once

#include "value/value.h"

namespace common {

// True when both are structures of the same shape whose fields match in
// count, order and name, field by field in every element:
// - two empty values match, whatever their kinds;
// - two structures match when they compare equal here;
// - two numeric (or logical) arrays match when their sizes are equal, NaN
//   elements sit in the same places and every other element is equal (class
//   aside; complex elements compare both parts);
// - two char arrays match when their sizes and characters are equal;
// - any other pairing (cells, a number against a text, ...) does not match.
bool compareStruct(const host::Value& a, const host::Value& b);

}  // namespace common
