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
#include <memory>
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

// The element bytes of one part of a value. Copies share the bytes; the
// first write through a copy that shares them (or through bytes borrowed from
// another owner) gives that copy bytes of its own first. Reading from several
// threads is safe; writing is not, as for any value.
class SharedBytes {
  public:
    SharedBytes() = default;
    // `size` zero bytes of the value's own.
    static SharedBytes zeroed(std::size_t size);
    // `size` bytes at `data`, kept alive by `owner` and only read through it.
    static SharedBytes borrowed(std::shared_ptr<const void> owner, const std::byte* data,
                                std::size_t size);

    std::size_t size() const { return size_; }
    std::span<const std::byte> view() const { return {data_, size_}; }
    // The bytes to write to: copied first unless this copy alone owns them.
    std::span<std::byte> writable();

  private:
    std::shared_ptr<const void> owner_;
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    bool owned_ = false;  // allocated here, not borrowed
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
    // Complex array whose parts lie interleaved (re, im, re, im, ...) in
    // memory that `owner` keeps alive: nothing is copied, and the value reads
    // as any complex array of its class. The module reads such samples in
    // place (interleavedBytes); other readers of the parts split them once.
    static Value sharedInterleaved(ClassId id, Dims dims, std::shared_ptr<const void> owner,
                                   const void* pairs);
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
    // Raw column-major element bytes (real part) and imaginary part bytes. On
    // a value built interleaved the first call splits the parts (a copy).
    std::span<std::byte> realBytes() {
        split();
        return real_.writable();
    }
    std::span<const std::byte> realBytes() const {
        split();
        return real_.view();
    }
    std::span<std::byte> imagBytes() {
        split();
        return imag_.writable();
    }
    std::span<const std::byte> imagBytes() const {
        split();
        return imag_.view();
    }
    // Whether the parts still lie interleaved; then interleavedBytes() holds
    // numel() (re, im) pairs, and nothing otherwise.
    bool isInterleaved() const { return interleaved_; }
    std::span<const std::byte> interleavedBytes() const {
        return interleaved_ ? real_.view() : std::span<const std::byte>();
    }

    // Typed view of the elements; T must match the class (see ElementOf).
    template <class T>
    std::span<T> data() {
        return asSpan<T>(realBytes());
    }
    template <class T>
    std::span<const T> data() const {
        return asSpan<const T>(realBytes());
    }
    template <class T>
    std::span<T> imagData() {
        return asSpan<T>(imagBytes());
    }
    template <class T>
    std::span<const T> imagData() const {
        return asSpan<const T>(imagBytes());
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
    static std::span<T> asSpan(B bytes) {
        return {reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T)};
    }
    std::size_t fieldIndex(std::string_view name) const;  // npos when missing
    // Gives an interleaved value separate parts; nothing otherwise. The layout
    // is no part of the value's meaning, so const readers may change it.
    void split() const;

    ClassId class_ = ClassId::Double;
    Dims dims_{0, 0};
    bool complex_ = false;
    mutable bool interleaved_ = false;
    mutable SharedBytes real_;  // interleaved: the pairs
    mutable SharedBytes imag_;  // interleaved: empty
    std::vector<std::string> fieldNames_;
    // Structures: numel * fields values, element-major (element e, field f at
    // e * fields + f). Cells: numel values.
    std::vector<Value> children_;
};

}  // namespace host
