/*
 * Tests for host::Value. They cover the empty default, conversion of doubles into typed scalars,
 * column-major matrices and N-d dims, structures and structure arrays whose fields keep their
 * order, cells, and copy-on-write sharing. The sharing checks include values that borrow
 * interleaved complex samples.
 */
#include "value/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace host {
namespace {

TEST(Value, DefaultIsTheEmptyDoubleArray) {
    const Value v;
    EXPECT_EQ(v.classId(), ClassId::Double);
    EXPECT_EQ(v.dims(), (Value::Dims{0, 0}));
    EXPECT_TRUE(v.isEmpty());
    EXPECT_TRUE(std::isnan(v.toDouble()));
    EXPECT_TRUE(Value::text("").isEmpty());
    EXPECT_EQ(Value::text("").classId(), ClassId::Char);
}

TEST(Value, TypedScalarsRoundHalfAwayAndSaturate) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, not the even neighbours 2 and
    // -2.
    EXPECT_EQ(Value::typedScalar(ClassId::Int32, 2.5).data<std::int32_t>()[0], 3);
    EXPECT_EQ(Value::typedScalar(ClassId::Int32, -2.5).data<std::int32_t>()[0], -3);
    // Out-of-range input clamps to the type's limits: 300 becomes 127 for int8, -4 becomes 0 for
    // uint8, and 1e30 becomes the int64 maximum; NaN becomes 0.
    EXPECT_EQ(Value::typedScalar(ClassId::Int8, 300).data<std::int8_t>()[0], 127);
    EXPECT_EQ(Value::typedScalar(ClassId::UInt8, -4).data<std::uint8_t>()[0], 0);
    EXPECT_EQ(Value::typedScalar(ClassId::Int16, std::nan("")).data<std::int16_t>()[0], 0);
    EXPECT_EQ(Value::typedScalar(ClassId::Int64, 1e30).data<std::int64_t>()[0],
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Value::typedScalar(ClassId::Single, 0.1).data<float>()[0], 0.1f);
    EXPECT_EQ(Value::typedScalar(ClassId::Int32, 4).className(), std::string("int32"));
}

TEST(Value, MatricesAreColumnMajor) {
    const Value m = Value::matrix(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.cols(), 3u);
    // Column-major: 1,2 fill column 0 and 3,4 fill column 1, so linear index 3 is row 1, column 1,
    // holding 4; index 6 is one past the six elements.
    EXPECT_EQ(m.at(3), 4);
    EXPECT_THROW(m.at(6), std::out_of_range);
    // Three values cannot fill 2×2 = 4 elements.
    EXPECT_THROW(Value::matrix(2, 2, {1, 2, 3}), std::invalid_argument);

    const Value c = Value::complexMatrix(1, 2, {1, 2}, {-1, -2});
    EXPECT_TRUE(c.isComplex());
    EXPECT_EQ(c.imagAt(1), -2);
    EXPECT_EQ(c.imagToDoubles(), (std::vector<double>{-1, -2}));
    // A real matrix reports 0 for any imaginary part.
    EXPECT_EQ(m.imagAt(0), 0);

    Value r = Value::zeros(ClassId::UInt16, {2, 3, 4, 1});
    // The trailing singleton dimension is dropped, and cols folds every dimension after the first:
    // 3×4 = 12.
    EXPECT_EQ(r.dims(), (Value::Dims{2, 3, 4}));
    EXPECT_EQ(r.cols(), 12u);
    r.reshape({24});
    // A single dimension becomes a 24×1 column; 5×5 = 25 elements does not match 24, so that
    // reshape throws.
    EXPECT_EQ(r.dims(), (Value::Dims{24, 1}));
    EXPECT_THROW(r.reshape({5, 5}), std::invalid_argument);
}

TEST(Value, StructuresKeepFieldOrderPerElement) {
    Value s = Value::structure();
    s.setField("type", Value::text("GPIB"));
    s.setField("BBGtype", Value::text("002"));
    // Setting an existing field replaces its value but keeps its first position.
    s.setField("type", Value::text("LAN"));
    EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"type", "BBGtype"}));
    EXPECT_EQ(s.field("type").toText(), "LAN");
    EXPECT_THROW(s.field("missing"), std::out_of_range);

    Value arr = Value::structArray({1, 2}, {"a"});
    arr.setField("a", Value::scalar(1), 0);
    // A field set on one element exists in every element.
    arr.setField("b", Value::scalar(2), 1);  // new field: empty in element 0
    EXPECT_EQ(arr.field("a", 0).toDouble(), 1);
    EXPECT_TRUE(arr.field("b", 0).isEmpty());
    EXPECT_EQ(arr.field("b", 1).toDouble(), 2);
    arr.removeField("a");
    EXPECT_EQ(arr.fieldNames(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(arr.field("b", 1).toDouble(), 2);
    EXPECT_FALSE(Value::scalar(1).hasField("b"));
}

TEST(Value, CellsHoldAnyValue) {
    Value c = Value::cell(1, 2);
    // cellAt returns an assignable slot; untouched cells stay empty.
    c.cellAt(1) = Value::text("x");
    EXPECT_TRUE(c.cellAt(0).isEmpty());
    EXPECT_EQ(c.cellAt(1).toText(), "x");
    EXPECT_THROW(c.cellAt(2), std::out_of_range);
}

}  // namespace
// Copies share their bytes until one is written to; a value over borrowed
// interleaved samples reads as a complex array and never writes to them.
TEST(Value, CopiesShareUntilWrittenAndBorrowedSamplesStayUntouched) {
    Value a = Value::row({1, 2, 3});
    const Value b = a;
    EXPECT_EQ(std::as_const(a).realBytes().data(), b.realBytes().data());
    // Writing through non-const data gives a its own bytes, so b still reads 1.
    a.data<double>()[0] = 9;
    EXPECT_EQ(b.at(0), 1);
    EXPECT_EQ(a.at(0), 9);

    auto samples = std::make_shared<std::vector<std::complex<double>>>(
        std::vector<std::complex<double>>{{1, -1}, {2, -2}, {3, -3}});
    // samples serves as both the owner and the start of three real,imaginary pairs, hence 6
    // doubles of interleaved bytes.
    Value w = Value::sharedInterleaved(ClassId::Double, {1, 3}, samples, samples->data());
    const Value copy = w;
    samples.reset();  // the values keep the samples alive
    EXPECT_TRUE(w.isInterleaved());
    EXPECT_TRUE(w.isComplex());
    EXPECT_EQ(w.interleavedBytes().size(), 6 * sizeof(double));
    EXPECT_EQ(w.toDoubles(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(w.imagToDoubles(), (std::vector<double>{-1, -2, -3}));
    EXPECT_EQ(w.imagAt(2), -3);
    // Reading the parts splits them; writing touches this value alone.
    w.imagData<double>()[1] = 5;
    // The write split w into separate real and imaginary arrays, keeping the real parts, while
    // copy still reads the borrowed samples.
    EXPECT_FALSE(w.isInterleaved());
    EXPECT_EQ(w.data<double>()[2], 3);
    EXPECT_EQ(w.imagAt(1), 5);
    EXPECT_EQ(copy.imagAt(1), -2);
    EXPECT_TRUE(copy.isInterleaved());
}

}  // namespace host
