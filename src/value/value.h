// The host's array value: what MAT-files hold, what record comparisons walk
// and what crosses into the instrument I/O module.
//
// Every value is an array with dimensions (at least two, column-major):
// numeric (real or complex, in any of the numeric classes), logical, char,
// structure (ordered fields, one set of field values per element) or cell.
// The default value is the empty 0x0 double array.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class ClassId {
    Double,
    Single,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Logical,
    Char,
    Struct,
    Cell,
};

// Name as the host environment prints it: "double", "int32", "char", "struct", ...
const char* className(ClassId id);
// Bytes per element of a numeric, logical or char class (char is one 8-bit byte); 0 otherwise.
std::size_t elementSize(ClassId id);
bool isNumericClass(ClassId id);  // the ten numeric classes; not logical or char

// C++ element type of a numeric or logical class.
template <ClassId>
struct ElementOf;
template <>
struct ElementOf<ClassId::Double> {
    using type = double;
};
template <>
struct ElementOf<ClassId::Single> {
    using type = float;
};
template <>
struct ElementOf<ClassId::Int8> {
    using type = std::int8_t;
};
template <>
struct ElementOf<ClassId::UInt8> {
    using type = std::uint8_t;
};
template <>
struct ElementOf<ClassId::Int16> {
    using type = std::int16_t;
};
template <>
struct ElementOf<ClassId::UInt16> {
    using type = std::uint16_t;
};
template <>
struct ElementOf<ClassId::Int32> {
    using type = std::int32_t;
};
template <>
struct ElementOf<ClassId::UInt32> {
    using type = std::uint32_t;
};
template <>
struct ElementOf<ClassId::Int64> {
    using type = std::int64_t;
};
template <>
struct ElementOf<ClassId::UInt64> {
    using type = std::uint64_t;
};
template <>
struct ElementOf<ClassId::Logical> {
    using type = std::uint8_t;
};
template <>
struct ElementOf<ClassId::Char> {
    using type = char;
};

class Value {
  public:
    using Dims = std::vector<std::size_t>;

    Value();  // empty 0x0 double

    // --- construction -----------------------------------------------------
    static Value scalar(double v);
    static Value complexScalar(std::complex<double> v);
    static Value logical(bool v);
    static Value text(std::string_view s);  // 1xN char (0x0 when s is empty)
    // Numeric, logical or char array of zeros.
    static Value zeros(ClassId id, Dims dims, bool complex = false);
    static Value zeros(ClassId id, std::size_t rows, std::size_t cols, bool complex = false) {
        return zeros(id, Dims{rows, cols}, complex);
    }
    // Real double array from column-major values.
    static Value matrix(std::size_t rows, std::size_t cols, std::vector<double> values);
    static Value row(std::vector<double> values);  // 1xN double
    // Complex double array from column-major parts (equal lengths).
    static Value complexMatrix(std::size_t rows, std::size_t cols, std::vector<double> re,
                               std::vector<double> im);
    // Typed scalar of any numeric class, e.g. Value::typedScalar(ClassId::Int32, 4).
    static Value typedScalar(ClassId id, double v);
    // 1x1 structure; fields are added with setField in the order they should keep.
    static Value structure();
    // Structure array of the given shape with the given fields, every value empty.
    static Value structArray(Dims dims, std::vector<std::string> fieldNames);
    static Value cell(std::size_t rows, std::size_t cols);

    // --- shape ------------------------------------------------------------
    ClassId classId() const { return class_; }
    const char* className() const { return host::className(class_); }
    const Dims& dims() const { return dims_; }
    std::size_t rows() const { return dims_[0]; }
    std::size_t cols() const;  // product of all dimensions after the first
    std::size_t numel() const;
    bool isEmpty() const { return numel() == 0; }
    bool isComplex() const { return complex_; }
    bool isNumeric() const { return isNumericClass(class_); }
    bool isChar() const { return class_ == ClassId::Char; }
    bool isStruct() const { return class_ == ClassId::Struct; }
    bool isCell() const { return class_ == ClassId::Cell; }
    bool isLogical() const { return class_ == ClassId::Logical; }
    bool isScalar() const { return numel() == 1; }

    // --- numeric, logical and char data -----------------------------------
    // Raw column-major element bytes (real part) and imaginary part bytes.
    std::span<std::byte> realBytes() { return real_; }
    std::span<const std::byte> realBytes() const { return real_; }
    std::span<std::byte> imagBytes() { return imag_; }
    std::span<const std::byte> imagBytes() const { return imag_; }

    // Typed view of the elements; T must match the class (see ElementOf).
    template <class T>
    std::span<T> data() {
        return asSpan<T>(real_);
    }
    template <class T>
    std::span<const T> data() const {
        return asSpan<const T>(real_);
    }
    template <class T>
    std::span<T> imagData() {
        return asSpan<T>(imag_);
    }
    template <class T>
    std::span<const T> imagData() const {
        return asSpan<const T>(imag_);
    }

    // Element i (column-major) of a numeric, logical or char array as double.
    double at(std::size_t i) const;
    double imagAt(std::size_t i) const;  // 0 for real arrays
    // First element as double; NaN when empty or not numeric/logical/char.
    double toDouble() const;
    // All elements as doubles (real parts / imaginary parts).
    std::vector<double> toDoubles() const;
    std::vector<double> imagToDoubles() const;
    // Characters of a char array in column-major order (a row reads as its text).
    std::string toText() const;

    // --- structures -------------------------------------------------------
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    bool hasField(std::string_view name) const;
    // Field of element `index`; throws std::out_of_range when missing.
    const Value& field(std::string_view name, std::size_t index = 0) const;
    Value& field(std::string_view name, std::size_t index = 0);
    // Sets the field of element `index`, appending the field name (empty in
    // every other element) when it is new.
    void setField(std::string_view name, Value v, std::size_t index = 0);
    void removeField(std::string_view name);

    // --- cells ------------------------------------------------------------
    const Value& cellAt(std::size_t i) const { return children_.at(i); }
    Value& cellAt(std::size_t i) { return children_.at(i); }

    void reshape(Dims dims);  // same element count

  private:
    template <class T, class B>
    static std::span<T> asSpan(B& bytes) {
        return {reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T)};
    }
    std::size_t fieldIndex(std::string_view name) const;  // npos when missing

    ClassId class_ = ClassId::Double;
    Dims dims_{0, 0};
    bool complex_ = false;
    std::vector<std::byte> real_;
    std::vector<std::byte> imag_;
    std::vector<std::string> fieldNames_;
    // Structures: numel * fields values, element-major (element e, field f at
    // e * fields + f). Cells: numel values.
    std::vector<Value> children_;
};

}  // namespace host
