/*
 * Checks that values written by writeMatFile or by the streaming MatFileWriter read back unchanged
 * through readMatFile and readMatVariables. It also checks that bad names, oversized arrays and
 * damaged or truncated files are refused with MatFileError. everyKind builds one structure
 * covering each value kind. expectSame walks two values recursively, comparing class, dimensions
 * and complexity, then fields, cells or raw bytes. A writer that is never committed leaves the old
 * file as it was.
 */
#include "host/mat_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "support/temp_dir.h"

namespace host {
namespace {

using pw_test::TempDir;

// One value of every kind the model holds.
Value everyKind() {
    Value v = Value::structure();
    v.setField("scalar", Value::scalar(2.5));
    v.setField("count", Value::typedScalar(ClassId::Int32, -7));
    Value big = Value::zeros(ClassId::Int64, 1, 1);
    // 2^53 + 1 has no exact double, so a trip through double would come back one lower, and the
    // byte comparison would catch it.
    big.data<std::int64_t>()[0] = (std::int64_t{1} << 53) + 1;  // not a double
    v.setField("big", big);
    Value flags = Value::zeros(ClassId::Logical, 2, 2);
    flags.data<std::uint8_t>()[0] = 1;
    flags.data<std::uint8_t>()[3] = 1;
    v.setField("flags", flags);
    Value iq = Value::zeros(ClassId::Single, 1, 2, true);
    iq.data<float>()[1] = 1.5f;
    iq.imagData<float>()[1] = -2.0f;
    v.setField("iq", iq);
    // Char data is stored column by column: element i sits at row i % 2, column i / 2, which is
    // why the letters are interleaved.
    Value grid = Value::zeros(ClassId::Char, 2, 3);
    for (int i = 0; i < 6; ++i) {
        grid.data<char>()[static_cast<std::size_t>(i)] = "adbecf"[i];  // rows "abc", "def"
    }
    v.setField("grid", grid);
    // The literal is split so that the hex escape does not take the following 'e' as one more hex
    // digit; the result is seven bytes.
    v.setField("greeting", Value::text("Gr\xC3\xBC\xC3\x9F"
                                       "e"));  // UTF-8
    v.setField("emptyText", Value::text(""));
    // The default Value, the empty text, the empty inner structure and the 0x0 struct array cover
    // the empty cases.
    v.setField("nothing", Value());
    Value list = Value::cell(2, 1);
    list.cellAt(0) = Value::text("one");
    list.cellAt(1) = Value::matrix(1, 2, {2, std::nan("")});
    v.setField("list", list);
    Value people = Value::structArray({1, 2}, {"name", "age"});
    people.setField("name", Value::text("Ann"), 0);
    people.setField("age", Value::scalar(33), 0);
    people.setField("name", Value::text("Bob"), 1);
    people.setField("age", Value::scalar(41), 1);
    v.setField("people", people);
    Value cube = Value::matrix(8, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    cube.reshape({2, 2, 2});
    v.setField("cube", cube);
    Value nested = Value::structure();
    nested.setField("inner", Value::structure());
    nested.setField("none", Value::structArray({0, 0}, {"a"}));
    v.setField("nested", nested);
    return v;
}

void expectSame(const Value& a, const Value& b, const std::string& where) {
    // ASSERT in a void helper returns only from this call, so a mismatch stops that branch while
    // the test goes on. The where text names the nested path that failed.
    ASSERT_EQ(a.classId(), b.classId()) << where;
    ASSERT_EQ(a.dims(), b.dims()) << where;
    ASSERT_EQ(a.isComplex(), b.isComplex()) << where;
    if (a.isStruct()) {
        ASSERT_EQ(a.fieldNames(), b.fieldNames()) << where;
        for (std::size_t e = 0; e < a.numel(); ++e) {
            for (const auto& f : a.fieldNames()) {
                expectSame(a.field(f, e), b.field(f, e), where + "." + f);
            }
        }
    } else if (a.isCell()) {
        for (std::size_t i = 0; i < a.numel(); ++i) {
            expectSame(a.cellAt(i), b.cellAt(i), where + "{}");
        }
    } else {
        // Raw bytes are compared rather than values, so the NaN in list matches itself and the
        // int64 above must survive exactly.
        EXPECT_TRUE(std::equal(a.realBytes().begin(), a.realBytes().end(), b.realBytes().begin(),
                               b.realBytes().end()))
            << where;
        EXPECT_TRUE(std::equal(a.imagBytes().begin(), a.imagBytes().end(), b.imagBytes().begin(),
                               b.imagBytes().end()))
            << where;
    }
}

TEST(MatFile, EveryKindOfValueReadsBackAsWritten) {
    TempDir dir;
    const Value vars = everyKind();
    writeMatFile(dir.file("all.mat"), vars);
    const Value back = readMatFile(dir.file("all.mat"));
    expectSame(vars, back, "vars");
    EXPECT_EQ(back.field("greeting").dims(), (Value::Dims{1, 7}));  // UTF-8 bytes again
}

TEST(MatFile, TextThatIsNotUtf8IsKeptCharacterByCharacter) {
    TempDir dir;
    Value vars = Value::structure();
    // The byte 0xE9 on its own is not valid UTF-8. It is kept as one character with that code and
    // read back in its two-byte UTF-8 form.
    vars.setField("latin1", Value::text("caf\xE9"));
    writeMatFile(dir.file("t.mat"), vars);
    const Value back = readMatFile(dir.file("t.mat")).field("latin1");
    // The character U+00E9 comes back as UTF-8.
    EXPECT_EQ(back.toText(), "caf\xC3\xA9");
}

TEST(MatFile, StreamedArraysMatchTheSameValuesWrittenWhole) {
    TempDir dir;
    const std::size_t n = 300'000;  // more than one piece
    std::vector<double> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = static_cast<double>(i) * 0.5;
        im[i] = -static_cast<double>(i);
    }
    {
        MatFileWriter w(dir.file("s.mat"));
        w.write("rate", Value::scalar(80e6));
        // The callback fills out with elements starting at index first. It is asked separately for
        // the real part (imag false) and the imaginary part, and may be asked more than once for
        // an array of this size.
        w.writeDoubleArray("z", {n, 1}, true,
                           [&](bool imag, std::size_t first, std::span<double> out) {
                               const auto& src = imag ? im : re;
                               std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(first),
                                           out.size(), out.begin());
                           });
        w.writeDoubleArray("odd", {1, 3}, false,
                           [](bool, std::size_t first, std::span<double> out) {
                               for (std::size_t k = 0; k < out.size(); ++k) {
                                   out[k] = static_cast<double>(first + k + 1);
                               }
                           });
        // A whole-value write after the streamed arrays is refused with std::logic_error, and the
        // writer can still commit what it already holds.
        EXPECT_THROW(w.write("late", Value::scalar(1)), std::logic_error);
        w.commit();
    }
    const Value back = readMatFile(dir.file("s.mat"));
    EXPECT_EQ(back.fieldNames(), (std::vector<std::string>{"rate", "z", "odd"}));
    expectSame(back.field("z"), Value::complexMatrix(n, 1, re, im), "z");
    expectSame(back.field("odd"), Value::row({1, 2, 3}), "odd");
}

TEST(MatFile, AnAbandonedWriterLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    Value old = Value::structure();
    old.setField("keep", Value::scalar(1));
    writeMatFile(dir.file("f.mat"), old);
    {
        MatFileWriter w(dir.file("f.mat"));
        // Leaving scope without commit discards the new content. The old value 1 stays, and no
        // temporary remains beside f.mat.
        w.write("keep", Value::scalar(2));
        // no commit: an error on the way out
    }
    EXPECT_EQ(readMatFile(dir.file("f.mat")).field("keep").toDouble(), 1);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f.mat"}));
}

TEST(MatFile, RefusesWhatAMatFileCannotHold) {
    TempDir dir;
    MatFileWriter w(dir.file("bad.mat"));
    // Names that start with a digit or hold a space are refused, and so are bad field names inside
    // a structure.
    EXPECT_THROW(w.write("1abc", Value::scalar(1)), MatFileError);
    EXPECT_THROW(w.write("has space", Value::scalar(1)), MatFileError);
    Value s = Value::structure();
    s.setField("bad-name", Value::scalar(1));
    EXPECT_THROW(w.write("s", s), MatFileError);
    // 2^31 rows: refused before anything is produced.
    EXPECT_THROW(w.writeDoubleArray("huge", {std::size_t{1} << 31, 1}, false,
                                    [](bool, std::size_t, std::span<double>) { FAIL(); }),
                 MatFileError);
    EXPECT_TRUE(isValidMatName("sigGenParameters"));
    EXPECT_FALSE(isValidMatName(std::string(64, 'a')));
}

TEST(MatFile, ReadingReportsTheFileAndTheReason) {
    TempDir dir;
    try {
        readMatFile(dir.file("missing.mat"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.mat"), std::string::npos);
        // The message for a missing file carries both the path and the system's reason.
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
    }
    // The file opens fine but is not in the MAT format, so the error is a MatFileError rather than
    // an open error.
    pw_test::writeText(dir.file("text.mat"), std::string(300, 'x'));
    EXPECT_THROW(readMatFile(dir.file("text.mat")), MatFileError);
}

// A selective read takes the named variables in file order, and refuses a
// named one larger than it was told to read.
TEST(MatFile, SelectiveReadsTakeOnlyTheNamedVariablesUpToASize) {
    TempDir dir;
    Value vars = Value::structure();
    vars.setField("a", Value::row({1, 2, 3}));
    vars.setField("big", Value::row(std::vector<double>(1000, 3.0)));
    vars.setField("c", Value::text("text"));
    const std::string file = dir.file("v.mat");
    writeMatFile(file, vars);
    // "missing" is dropped without error, and the order of the request does not matter. "a" holds
    // 24 bytes of data, well under the limit.
    const Value some = readMatVariables(file, {"c", "a", "missing"}, 4096);
    EXPECT_EQ(some.fieldNames(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(some.field("c").toText(), "text");
    try {
        // "big" holds 1000 doubles, which is 8000 bytes, so a limit of 4096 refuses it by name.
        readMatVariables(file, {"big"}, 4096);
        FAIL();
    } catch (const MatFileError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + file +
                                             "' cannot be read: variable 'big' holds more than "
                                             "4096 bytes, more than is read for it");
    }
}

TEST(MatFile, ATruncatedFileIsAnErrorNotAShortValue) {
    TempDir dir;
    Value vars = Value::structure();
    vars.setField("head", Value::scalar(1));
    vars.setField("data", Value::row(std::vector<double>(1000, 3.0)));
    writeMatFile(dir.file("t.mat"), vars);
    // The 1000 doubles need 8000 bytes, but the file is cut to 2184. The file ends inside the
    // data, so reading must fail rather than return fewer values.
    std::filesystem::resize_file(dir.file("t.mat"), 128 + 56 + 2000);
    EXPECT_THROW(readMatFile(dir.file("t.mat")), MatFileError);
}

TEST(MatFile, DeclaredSizesMustMatchWhatTheFileHolds) {
    TempDir dir;
    Value rec = Value::structure();
    rec.setField("alpha", Value::scalar(1));
    rec.setField("beta", Value::text("b"));
    Value vars = Value::structure();
    vars.setField("rec", rec);
    writeMatFile(dir.file("r.mat"), vars);
    const std::string good = pw_test::readText(dir.file("r.mat"));
    // The field-names element follows the 4-byte name-length element: claim
    // 4 GB of names in a 200-byte structure.
    const std::size_t names = good.find("alpha") - 4;
    std::string bad = good;
    // The reader must reject the impossible size with a MatFileError saying the file is damaged,
    // instead of trying to read that much.
    bad[names + 3] = '\xFF';
    pw_test::writeText(dir.file("bad.mat"), bad);
    try {
        readMatFile(dir.file("bad.mat"));
        FAIL();
    } catch (const MatFileError& e) {
        EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
    }
    // A structure whose dimensions promise more elements than it holds.
    Value two = Value::structArray({1, 2}, {"x"});
    // Reusing vars replaces rec, so the struct array becomes the file's only variable.
    vars.setField("rec", two);
    writeMatFile(dir.file("t.mat"), vars);
    std::string dims = pw_test::readText(dir.file("t.mat"));
    const std::size_t at = 128 + 8 + 16 + 8 + 4;  // second dimension of the first array
    // Checking for the expected 2 first makes a change of layout fail here, instead of patching
    // the wrong byte.
    ASSERT_EQ(dims[at], 2);
    dims[at] = 9;
    pw_test::writeText(dir.file("t.mat"), dims);
    // Nine columns are now declared, but fields for only two elements are stored, so the read must
    // fail.
    EXPECT_THROW(readMatFile(dir.file("t.mat")), MatFileError);
}

}  // namespace
}  // namespace host
