/*
 * Compares two host values recursively. compareStruct checks that both are structures of the same
 * size with the same field names in the same order, then passes each field pair of each element to
 * valuesMatch. valuesMatch picks a rule by the kind of the values and calls back into
 * compareStruct for nested structures, so nesting of any depth is followed.
 */
#include "common/compare_struct.h"

#include <cmath>

namespace common {
namespace {

using host::Value;

bool isNumber(const Value& v) {
    return v.isNumeric() || v.isLogical();
}

bool numbersMatch(const Value& a, const Value& b) {
    if (a.dims() != b.dims()) {
        return false;
    }
    for (std::size_t i = 0; i < a.numel(); ++i) {
        const double ar = a.at(i), ai = a.imagAt(i);
        const double br = b.at(i), bi = b.imagAt(i);
        // An element counts as NaN when either part is. Two such elements at the same index match
        // whatever their other part holds, e.g. (NaN, 1) against (2, NaN).
        const bool aNaN = std::isnan(ar) || std::isnan(ai);
        const bool bNaN = std::isnan(br) || std::isnan(bi);
        if (aNaN != bNaN) {
            return false;
        }
        if (!aNaN && (ar != br || ai != bi)) {
            return false;
        }
    }
    return true;
}

bool valuesMatch(const Value& a, const Value& b) {
    if (a.isEmpty() && b.isEmpty()) {
        return true;
    }
    if (a.isStruct() && b.isStruct()) {
        return compareStruct(a, b);
    }
    if (isNumber(a) && isNumber(b)) {
        return numbersMatch(a, b);
    }
    if (a.isChar() && b.isChar()) {
        return a.dims() == b.dims() && a.toText() == b.toText();
    }
    return false;
}

}  // namespace

bool compareStruct(const Value& a, const Value& b) {
    if (!a.isStruct() || !b.isStruct()) {
        return false;
    }
    if (a.fieldNames().size() != b.fieldNames().size() || a.dims() != b.dims()) {
        return false;
    }
    // Order matters: the same names listed in another order do not match.
    for (std::size_t f = 0; f < a.fieldNames().size(); ++f) {
        if (a.fieldNames()[f] != b.fieldNames()[f]) {
            return false;
        }
    }
    for (std::size_t e = 0; e < a.numel(); ++e) {
        for (const auto& name : a.fieldNames()) {
            if (!valuesMatch(a.field(name, e), b.field(name, e))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace common
