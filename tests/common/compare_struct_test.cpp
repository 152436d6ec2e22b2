/*
 * Specifies compareStruct, which tells whether two structure values match field by field and in
 * order. Numbers compare by value whatever their class, NaNs match only in the same positions, and
 * empty values match whatever their kind. Nested records and structure arrays are compared
 * recursively. The record helper builds a structure whose fields keep the order given, which the
 * order tests rely on. The last test uses compareStruct to detect a changed engine::Parameters
 * after toValue.
 */
#include "common/compare_struct.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/record_values.h"

namespace common {
namespace {

using host::ClassId;
using host::Value;

// Fields are set in list order, so two records built from the same pairs in a different order
// differ for compareStruct.
Value record(std::initializer_list<std::pair<const char*, Value>> fields) {
    Value v = Value::structure();
    for (const auto& [name, value] : fields) {
        v.setField(name, value);
    }
    return v;
}

// One quiet NaN shared by every NaN case below.
const double kNaN = std::nan("");

TEST(CompareStruct, NaNsMatchOnlyInTheSamePlaces) {
    EXPECT_TRUE(compareStruct(record({{"x", Value::row({1, kNaN, 3})}}),
                              record({{"x", Value::row({1, kNaN, 3})}})));
    // A NaN against a number in the same place is a mismatch, even when every other element
    // agrees.
    EXPECT_FALSE(compareStruct(record({{"x", Value::row({1, kNaN, 3})}}),
                               record({{"x", Value::row({1, 2, 3})}})));
    // The NaNs must sit at the same indices; records with one NaN each at different places do not
    // match.
    EXPECT_FALSE(compareStruct(record({{"x", Value::row({kNaN, 2})}}),
                               record({{"x", Value::row({1, kNaN})}})));
    // Matching NaN positions are not enough: the remaining elements must agree too, and 2 against
    // 5 fails.
    EXPECT_FALSE(compareStruct(record({{"x", Value::row({kNaN, 2})}}),
                               record({{"x", Value::row({kNaN, 5})}})));
    // A NaN in the imaginary part is a NaN element.
    EXPECT_TRUE(compareStruct(record({{"z", Value::complexScalar({1, kNaN})}}),
                              record({{"z", Value::complexScalar({kNaN, 0})}})));
    // Without NaNs both parts count: 1+2i and 1+3i differ only in the imaginary part.
    EXPECT_FALSE(compareStruct(record({{"z", Value::complexScalar({1, 2})}}),
                               record({{"z", Value::complexScalar({1, 3})}})));
}

TEST(CompareStruct, SizesKindsAndNamesMustAgree) {
    Value column = Value::matrix(3, 1, {1, 2, 3});
    // A 1x3 row and a 3x1 column hold the same numbers but differ in size, so they do not match.
    EXPECT_FALSE(compareStruct(record({{"x", Value::row({1, 2, 3})}}), record({{"x", column}})));
    // Two empty values match whatever their kinds.
    EXPECT_TRUE(compareStruct(record({{"x", Value()}}), record({{"x", Value::text("")}})));
    EXPECT_TRUE(compareStruct(record({{"x", Value::cell(0, 0)}}), record({{"x", Value()}})));
    // Class aside, equal numbers match; a number and a text do not.
    EXPECT_TRUE(compareStruct(record({{"x", Value::typedScalar(ClassId::Int32, 4)}}),
                              record({{"x", Value::scalar(4)}})));
    EXPECT_TRUE(compareStruct(record({{"x", Value::logical(true)}}),
                              record({{"x", Value::logical(true)}})));
    EXPECT_FALSE(
        compareStruct(record({{"x", Value::scalar(65)}}), record({{"x", Value::text("A")}})));
    EXPECT_FALSE(
        compareStruct(record({{"t", Value::text("ab")}}), record({{"t", Value::text("ac")}})));
    Value cell = Value::cell(1, 1);
    cell.cellAt(0) = Value::scalar(1);
    // A non-empty cell does not match even an identical copy of itself.
    EXPECT_FALSE(compareStruct(record({{"c", cell}}), record({{"c", cell}})));
    // Field order and names.
    EXPECT_FALSE(compareStruct(record({{"a", Value::scalar(1)}, {"b", Value::scalar(2)}}),
                               record({{"b", Value::scalar(2)}, {"a", Value::scalar(1)}})));
    // A field present in only one of the two records is a mismatch.
    EXPECT_FALSE(compareStruct(record({{"a", Value::scalar(1)}}),
                               record({{"a", Value::scalar(1)}, {"b", Value::scalar(2)}})));
    // Records only; no fields at all is a match.
    EXPECT_FALSE(compareStruct(Value::scalar(1), Value::scalar(1)));
    EXPECT_TRUE(compareStruct(Value::structure(), Value::structure()));
}

TEST(CompareStruct, RecursesIntoNestedRecordsAndStructureArrays) {
    const Value inner1 = record({{"v", Value::scalar(1)}});
    const Value inner2 = record({{"v", Value::scalar(2)}});
    EXPECT_TRUE(compareStruct(record({{"in", inner1}}), record({{"in", inner1}})));
    EXPECT_FALSE(compareStruct(record({{"in", inner1}}), record({{"in", inner2}})));
    // Structure arrays are compared element by element: changing only element 1 of the 1x2 array
    // breaks the match.
    Value arr1 = Value::structArray({1, 2}, {"v"});
    arr1.setField("v", Value::scalar(1), 0);
    arr1.setField("v", Value::scalar(2), 1);
    Value arr2 = arr1;
    EXPECT_TRUE(compareStruct(arr1, arr2));
    arr2.setField("v", Value::scalar(3), 1);
    EXPECT_FALSE(compareStruct(arr1, arr2));
}

TEST(CompareStruct, TellsAChangedParameterRecord) {
    engine::Parameters p;
    // The record taken before any change matches a fresh conversion of the same parameters, so
    // toValue gives the same result twice.
    const Value before = toValue(p);
    EXPECT_TRUE(compareStruct(before, toValue(p)));
    p.jitterCustomFilename = "shape.txt";
    EXPECT_FALSE(compareStruct(before, toValue(p)));
    // The parameters are reset to their defaults so that only the seed differs from before.
    p = {};
    p.jitterRandomSeed += 1;
    EXPECT_FALSE(compareStruct(before, toValue(p)));
}

}  // namespace
}  // namespace common
