#include "value/value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace host {
namespace {

// Returned by fieldIndex for a missing name; the largest size_t can never be a real field index.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Starts from 1, so an empty list gives 1 and any zero dimension gives 0, e.g. {3, 0, 2} -> 0.
std::size_t product(const Value::Dims& dims) {
    return std::accumulate(dims.begin(), dims.end(), std::size_t{1}, std::multiplies<>());
}

// Traces: {} -> {0} -> {0, 1}; {5} -> {5, 1}; {2, 3, 1, 1} -> {2, 3}; {2, 1, 1} -> {2, 1}, because
// the first two dimensions are never dropped.
Value::Dims normalised(Value::Dims dims) {
    while (dims.size() < 2) {
        dims.push_back(dims.empty() ? 0 : 1);
    }
    // Trailing singleton dimensions beyond the second carry no meaning.
    while (dims.size() > 2 && dims.back() == 1) {
        dims.pop_back();
    }
    return dims;
}

// `i` counts elements, not bytes; memcpy makes no alignment or aliasing assumption about the byte
// span.
template <class T>
double readAs(std::span<const std::byte> bytes, std::size_t i) {
    T v;
    std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
    return static_cast<double>(v);
}

// Struct and Cell have no element bytes and fall to the default, so reading them gives NaN. Char
// is read as unsigned, so byte values of 128 and above come out as 128..255, not negative.
double elementAsDouble(ClassId id, std::span<const std::byte> bytes, std::size_t i) {
    switch (id) {
        case ClassId::Double:
            return readAs<double>(bytes, i);
        case ClassId::Single:
            return readAs<float>(bytes, i);
        case ClassId::Int8:
            return readAs<std::int8_t>(bytes, i);
        case ClassId::UInt8:
            return readAs<std::uint8_t>(bytes, i);
        case ClassId::Int16:
            return readAs<std::int16_t>(bytes, i);
        case ClassId::UInt16:
            return readAs<std::uint16_t>(bytes, i);
        case ClassId::Int32:
            return readAs<std::int32_t>(bytes, i);
        case ClassId::UInt32:
            return readAs<std::uint32_t>(bytes, i);
        case ClassId::Int64:
            return readAs<std::int64_t>(bytes, i);
        case ClassId::UInt64:
            return readAs<std::uint64_t>(bytes, i);
        case ClassId::Logical:
            return readAs<std::uint8_t>(bytes, i);
        case ClassId::Char:
            return readAs<unsigned char>(bytes, i);
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

// Converts as the host does for typed arrays: round half away from zero and
// saturate for integers, NaN to zero.
template <class T>
void writeAs(std::span<std::byte> bytes, std::size_t i, double v) {
    // Example for int8: 2.5 rounds to 3, -3.5 to -4, and 127.5 rounds to 128 and saturates to 127.
    // Floating-point targets take the plain cast with no rounding.
    T out;
    if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(v);
    } else {
        if (std::isnan(v)) {
            out = 0;
        } else {
            const double r = std::round(v);
            // The comparisons are done in double; for the 64-bit types max() becomes 2^63 or 2^64
            // as a double, so the >= test catches every value the cast below could not hold,
            // infinities included.
            if (r <= static_cast<double>(std::numeric_limits<T>::lowest())) {
                out = std::numeric_limits<T>::lowest();
            } else if (r >= static_cast<double>(std::numeric_limits<T>::max())) {
                out = std::numeric_limits<T>::max();
            } else {
                out = static_cast<T>(r);
            }
        }
    }
    std::memcpy(bytes.data() + i * sizeof(T), &out, sizeof(T));
}

// Logical stores 1 for any non-zero input, NaN included, since NaN != 0 is true. Char gets the
// same rounding and saturation as uint8, so 300 -> 255 and -1 -> 0. Struct and Cell throw
// std::logic_error.
void setElement(ClassId id, std::span<std::byte> bytes, std::size_t i, double v) {
    switch (id) {
        case ClassId::Double:
            return writeAs<double>(bytes, i, v);
        case ClassId::Single:
            return writeAs<float>(bytes, i, v);
        case ClassId::Int8:
            return writeAs<std::int8_t>(bytes, i, v);
        case ClassId::UInt8:
            return writeAs<std::uint8_t>(bytes, i, v);
        case ClassId::Int16:
            return writeAs<std::int16_t>(bytes, i, v);
        case ClassId::UInt16:
            return writeAs<std::uint16_t>(bytes, i, v);
        case ClassId::Int32:
            return writeAs<std::int32_t>(bytes, i, v);
        case ClassId::UInt32:
            return writeAs<std::uint32_t>(bytes, i, v);
        case ClassId::Int64:
            return writeAs<std::int64_t>(bytes, i, v);
        case ClassId::UInt64:
            return writeAs<std::uint64_t>(bytes, i, v);
        case ClassId::Logical:
            return writeAs<std::uint8_t>(bytes, i, v != 0 ? 1 : 0);
        case ClassId::Char:
            return writeAs<std::uint8_t>(bytes, i, v);
        default:
            throw std::logic_error("not a numeric class");
    }
}

}  // namespace

// Each enumerator returns from the switch; only a value outside the enumeration reaches "unknown".
const char* className(ClassId id) {
    switch (id) {
        case ClassId::Double:
            return "double";
        case ClassId::Single:
            return "single";
        case ClassId::Int8:
            return "int8";
        case ClassId::UInt8:
            return "uint8";
        case ClassId::Int16:
            return "int16";
        case ClassId::UInt16:
            return "uint16";
        case ClassId::Int32:
            return "int32";
        case ClassId::UInt32:
            return "uint32";
        case ClassId::Int64:
            return "int64";
        case ClassId::UInt64:
            return "uint64";
        case ClassId::Logical:
            return "logical";
        case ClassId::Char:
            return "char";
        case ClassId::Struct:
            return "struct";
        case ClassId::Cell:
            return "cell";
    }
    return "unknown";
}

std::size_t elementSize(ClassId id) {
    switch (id) {
        case ClassId::Double:
        case ClassId::Int64:
        case ClassId::UInt64:
            return 8;
        case ClassId::Single:
        case ClassId::Int32:
        case ClassId::UInt32:
            return 4;
        case ClassId::Int16:
        case ClassId::UInt16:
            return 2;
        case ClassId::Int8:
        case ClassId::UInt8:
        case ClassId::Logical:
        case ClassId::Char:
            return 1;
        default:
            return 0;
    }
}

// Of the classes with element bytes, this leaves out Logical and Char, which keeps exactly the ten
// numeric classes.
bool isNumericClass(ClassId id) {
    return elementSize(id) > 0 && id != ClassId::Logical && id != ClassId::Char;
}

// A size of 0 returns the default object, with null data and owned_ false. No allocation follows,
// and writable() later returns an empty span without copying.
SharedBytes SharedBytes::zeroed(std::size_t size) {
    SharedBytes b;
    if (size == 0) {
        return b;
    }
    // calloc: large blocks come as fresh zero pages that cost nothing until
    // they are written.
    void* p = std::calloc(size, 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    // The deleter matches calloc. owned_ lets writable() write in place while this is the only
    // copy holding the block.
    b.owner_ = std::shared_ptr<const void>(p, std::free);
    b.data_ = static_cast<std::byte*>(p);
    b.size_ = size;
    b.owned_ = true;
    return b;
}

// owned_ stays false, so the first writable() always copies, even when nothing else refers to the
// owner.
SharedBytes SharedBytes::borrowed(std::shared_ptr<const void> owner, const std::byte* data,
                                  std::size_t size) {
    SharedBytes b;
    b.owner_ = std::move(owner);
    b.data_ = const_cast<std::byte*>(data);  // only written after a copy (writable)
    b.size_ = size;
    return b;
}

// Example: Value b = a; b.realBytes() sees use_count 2 and gives b a fresh copy, so a is
// unchanged. Moving `own` into *this drops this copy's reference to the old bytes.
std::span<std::byte> SharedBytes::writable() {
    if (size_ != 0 && (!owned_ || owner_.use_count() > 1)) {
        SharedBytes own = zeroed(size_);
        std::memcpy(own.data_, data_, size_);
        *this = std::move(own);
    }
    return {data_, size_};
}

Value::Value() = default;

// The borrowed span covers both parts: a 3x1 int16 value gives 2 * 3 * 2 = 12 bytes. Logical,
// char, struct and cell are rejected, and imag_ stays empty.
Value Value::sharedInterleaved(ClassId id, Dims dims, std::shared_ptr<const void> owner,
                               const void* pairs) {
    if (!isNumericClass(id)) {
        throw std::invalid_argument(std::string("complex array of class ") + host::className(id));
    }
    Value v;
    v.class_ = id;
    v.dims_ = normalised(std::move(dims));
    v.complex_ = true;
    v.interleaved_ = true;
    v.real_ = SharedBytes::borrowed(std::move(owner), static_cast<const std::byte*>(pairs),
                                    2 * v.numel() * elementSize(id));
    return v;
}

// The method is const and works on the mutable members. Element k comes from pair positions 2k and
// 2k+1. Afterwards real_ no longer refers to the borrowed owner, so this value stops keeping it
// alive.
void Value::split() const {
    if (!interleaved_) {
        return;
    }
    const std::size_t size = elementSize(class_);
    const std::size_t n = numel();
    SharedBytes re = SharedBytes::zeroed(n * size);
    SharedBytes im = SharedBytes::zeroed(n * size);
    const std::byte* from = real_.view().data();
    std::byte* r = re.writable().data();
    std::byte* m = im.writable().data();
    for (std::size_t k = 0; k < n; ++k) {
        std::memcpy(r + k * size, from + 2 * k * size, size);
        std::memcpy(m + k * size, from + (2 * k + 1) * size, size);
    }
    real_ = std::move(re);
    imag_ = std::move(im);
    interleaved_ = false;
}

// The complex flag is honoured only for numeric classes, so a logical or char array never gets an
// imaginary part. Struct and Cell throw.
Value Value::zeros(ClassId id, Dims dims, bool complex) {
    if (elementSize(id) == 0) {
        throw std::invalid_argument(std::string("zeros of class ") + host::className(id));
    }
    Value v;
    v.class_ = id;
    v.dims_ = normalised(std::move(dims));
    v.complex_ = complex && isNumericClass(id);
    v.real_ = SharedBytes::zeroed(v.numel() * elementSize(id));
    if (v.complex_) {
        v.imag_ = SharedBytes::zeroed(v.real_.size());
    }
    return v;
}

Value Value::scalar(double d) {
    return matrix(1, 1, {d});
}

Value Value::complexScalar(std::complex<double> c) {
    return complexMatrix(1, 1, {c.real()}, {c.imag()});
}

// Goes through zeros so the byte is this value's own before writable() writes 0 or 1 into it.
Value Value::logical(bool b) {
    Value v = zeros(ClassId::Logical, 1, 1);
    v.real_.writable()[0] = std::byte{b ? std::uint8_t{1} : std::uint8_t{0}};
    return v;
}

// "abc" gives a 1x3 char array of three bytes with no terminator; an empty string gives 0x0.
Value Value::text(std::string_view s) {
    Value v = zeros(ClassId::Char, s.empty() ? 0 : 1, s.size());
    if (!s.empty()) {
        std::memcpy(v.real_.writable().data(), s.data(), s.size());
    }
    return v;
}

// Values are column-major and their count must equal rows * cols, e.g. 6 for 2x3.
Value Value::matrix(std::size_t rows, std::size_t cols, std::vector<double> values) {
    if (values.size() != rows * cols) {
        throw std::invalid_argument("matrix: value count does not match the dimensions");
    }
    Value v = zeros(ClassId::Double, rows, cols);
    // With no elements, writable() returns a null span, and memcpy from or to a null pointer is
    // undefined even for zero bytes.
    if (!values.empty()) {
        std::memcpy(v.real_.writable().data(), values.data(), values.size() * sizeof(double));
    }
    return v;
}

// An empty vector gives 0x0 rather than 1x0.
Value Value::row(std::vector<double> values) {
    const std::size_t n = values.size();
    return matrix(n == 0 ? 0 : 1, n, std::move(values));
}

Value Value::complexMatrix(std::size_t rows, std::size_t cols, std::vector<double> re,
                           std::vector<double> im) {
    if (re.size() != rows * cols || im.size() != re.size()) {
        throw std::invalid_argument("complexMatrix: part lengths do not match the dimensions");
    }
    Value v = zeros(ClassId::Double, rows, cols, true);
    if (!re.empty()) {
        std::memcpy(v.real_.writable().data(), re.data(), re.size() * sizeof(double));
        std::memcpy(v.imag_.writable().data(), im.data(), im.size() * sizeof(double));
    }
    return v;
}

// Goes through setElement, so rounding and saturation apply: typedScalar(ClassId::UInt8, 300)
// holds 255. Struct and Cell already throw inside zeros.
Value Value::typedScalar(ClassId id, double d) {
    Value v = zeros(id, 1, 1);
    setElement(id, v.real_.writable(), 0, d);
    return v;
}

Value Value::structure() {
    return structArray({1, 1}, {});
}

// Every slot starts as the default empty double, e.g. 2x3 with two fields -> 12 children.
Value Value::structArray(Dims dims, std::vector<std::string> fieldNames) {
    Value v;
    v.class_ = ClassId::Struct;
    v.dims_ = normalised(std::move(dims));
    v.fieldNames_ = std::move(fieldNames);
    v.children_.resize(v.numel() * v.fieldNames_.size());
    return v;
}

// Unlike the other factories, the dimensions are stored as given, without normalised().
Value Value::cell(std::size_t rows, std::size_t cols) {
    Value v;
    v.class_ = ClassId::Cell;
    v.dims_ = {rows, cols};
    v.children_.resize(rows * cols);
    return v;
}

// {2, 3, 4} -> 3 * 4 = 12.
std::size_t Value::cols() const {
    return product(Dims(dims_.begin() + 1, dims_.end()));
}

std::size_t Value::numel() const {
    return product(dims_);
}

// On an interleaved value, the real part of element i sits at position 2i of the pairs. A struct
// or cell passes the bounds check and reads as NaN.
double Value::at(std::size_t i) const {
    if (i >= numel()) {
        throw std::out_of_range("element index past the end");
    }
    return elementAsDouble(class_, real_.view(), interleaved_ ? 2 * i : i);
}

// A real array gets the bounds check and then returns 0. An interleaved value is read in place at
// 2i+1 without calling split().
double Value::imagAt(std::size_t i) const {
    if (i >= numel()) {
        throw std::out_of_range("element index past the end");
    }
    if (!complex_) {
        return 0.0;
    }
    return interleaved_ ? elementAsDouble(class_, real_.view(), 2 * i + 1)
                        : elementAsDouble(class_, imag_.view(), i);
}

double Value::toDouble() const {
    if (isEmpty() || elementSize(class_) == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return at(0);
}

// Reads pairs in place like at(); struct and cell yield an empty vector.
std::vector<double> Value::toDoubles() const {
    std::vector<double> out(elementSize(class_) == 0 ? 0 : numel());
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = elementAsDouble(class_, real_.view(), interleaved_ ? 2 * i : i);
    }
    return out;
}

std::vector<double> Value::imagToDoubles() const {
    std::vector<double> out(elementSize(class_) == 0 ? 0 : numel(), 0.0);
    if (complex_) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = imagAt(i);
        }
    }
    return out;
}

// The bytes come back in column-major order: a 2x3 array with rows "abc" and "def" is stored as
// a,d,b,e,c,f and returns "adbecf". Other classes give an empty string.
std::string Value::toText() const {
    if (class_ != ClassId::Char) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(real_.view().data()), real_.size());
}

// Linear search; the first matching name wins.
std::size_t Value::fieldIndex(std::string_view name) const {
    for (std::size_t f = 0; f < fieldNames_.size(); ++f) {
        if (fieldNames_[f] == name) {
            return f;
        }
    }
    return npos;
}

bool Value::hasField(std::string_view name) const {
    return class_ == ClassId::Struct && fieldIndex(name) != npos;
}

// A non-structure, a missing name and an index past the end all throw the same "no field"
// out_of_range.
const Value& Value::field(std::string_view name, std::size_t index) const {
    const std::size_t f = class_ == ClassId::Struct ? fieldIndex(name) : npos;
    if (f == npos || index >= numel()) {
        throw std::out_of_range("no field '" + std::string(name) + "'");
    }
    return children_[index * fieldNames_.size() + f];
}

// The const_cast only removes the const that std::as_const added; *this is not const here.
Value& Value::field(std::string_view name, std::size_t index) {
    return const_cast<Value&>(std::as_const(*this).field(name, index));
}

// A new name gets an empty slot in every element before the assignment, so every element keeps the
// same field set.
void Value::setField(std::string_view name, Value v, std::size_t index) {
    if (class_ != ClassId::Struct) {
        throw std::logic_error("setField on a " + std::string(className()));
    }
    if (index >= numel()) {
        throw std::out_of_range("structure element past the end");
    }
    std::size_t f = fieldIndex(name);
    if (f == npos) {
        // Insert the new field's empty slot after the last field of every element.
        const std::size_t oldCount = fieldNames_.size();
        std::vector<Value> grown;
        grown.reserve(numel() * (oldCount + 1));
        for (std::size_t e = 0; e < numel(); ++e) {
            for (std::size_t k = 0; k < oldCount; ++k) {
                grown.push_back(std::move(children_[e * oldCount + k]));
            }
            grown.emplace_back();
        }
        children_ = std::move(grown);
        fieldNames_.emplace_back(name);
        f = oldCount;
    }
    // The stride is the field count after any insertion above.
    children_[index * fieldNames_.size() + f] = std::move(v);
}

// A non-structure has no field names, so fieldIndex gives npos and the call does nothing, as it
// does for a missing name.
void Value::removeField(std::string_view name) {
    const std::size_t f = fieldIndex(name);
    if (class_ != ClassId::Struct || f == npos) {
        return;
    }
    const std::size_t count = fieldNames_.size();
    std::vector<Value> kept;
    kept.reserve(numel() * (count - 1));
    // Example with two elements, removing b from {a, b, c}: a0 b0 c0 a1 b1 c1 becomes a0 c0 a1 c1.
    for (std::size_t e = 0; e < numel(); ++e) {
        for (std::size_t k = 0; k < count; ++k) {
            if (k != f) {
                kept.push_back(std::move(children_[e * count + k]));
            }
        }
    }
    children_ = std::move(kept);
    fieldNames_.erase(fieldNames_.begin() + static_cast<std::ptrdiff_t>(f));
}

// Normalising first means {6} becomes {6, 1} and {2, 3, 1} becomes {2, 3}. Only the dimensions
// change; the element bytes and children keep their order.
void Value::reshape(Dims dims) {
    dims = normalised(std::move(dims));
    if (product(dims) != numel()) {
        throw std::invalid_argument("reshape: element count differs");
    }
    dims_ = std::move(dims);
}

}  // namespace host
