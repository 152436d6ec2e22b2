/*
 * Converts between the program's Value trees and MAT-file variables through matio. Reading opens
 * the file once as a ReadableFile and runs the layout check. matio then opens the same file by its
 * own open name, and each matio variable is turned into a Value recursively under a byte bound.
 * Writing goes through MatFileWriter: VarBuilder turns values into matio variables, and matio
 * writes them into an AtomicFile's temporary path. Before streamed double arrays are appended as
 * raw bytes, or at commit, matio is closed and the file is read back and compared. matio's error
 * messages are caught per thread by a log hook and added to exception texts.
 */
#include "host/mat_file.h"

#include <matio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "host/mat_layout.h"

namespace host {
namespace fs = std::filesystem;

namespace {

// --- matio's messages ----------------------------------------------------

thread_local std::string matioError;

void logFromMatio(int level, char* message) {
    // Only error and critical messages are kept, and only the first one of each operation, so
    // later follow-on messages do not replace it.
    if ((level & (MATIO_LOG_LEVEL_ERROR | MATIO_LOG_LEVEL_CRITICAL)) != 0 && message != nullptr) {
        if (matioError.empty()) {
            matioError = message;
        }
    }
}

// Installs the log hook once per process and clears this thread's message. Each operation calls it
// at its start, so a stale message from an earlier operation is never blamed on the current one.
void routeMatioMessages() {
    static std::once_flag once;
    std::call_once(once, [] { Mat_LogInitFunc("phase-wobble", logFromMatio); });
    matioError.clear();
}

std::string withMatioReason(std::string text) {
    if (!matioError.empty()) {
        text += ": " + matioError;
    }
    return text;
}

struct MatVarFree {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatVarPtr = std::unique_ptr<matvar_t, MatVarFree>;

struct MatClose {
    void operator()(mat_t* m) const { Mat_Close(m); }
};
using MatPtr = std::unique_ptr<mat_t, MatClose>;

// --- classes ---------------------------------------------------------------

struct ClassMap {
    ClassId id;
    matio_classes matClass;
    matio_types matType;
};

// Logical has no class of its own in the file: it is stored as uint8 data and marked by the
// isLogical flag.
constexpr std::array<ClassMap, 11> kClassMap{{
    {ClassId::Double, MAT_C_DOUBLE, MAT_T_DOUBLE},
    {ClassId::Single, MAT_C_SINGLE, MAT_T_SINGLE},
    {ClassId::Int8, MAT_C_INT8, MAT_T_INT8},
    {ClassId::UInt8, MAT_C_UINT8, MAT_T_UINT8},
    {ClassId::Int16, MAT_C_INT16, MAT_T_INT16},
    {ClassId::UInt16, MAT_C_UINT16, MAT_T_UINT16},
    {ClassId::Int32, MAT_C_INT32, MAT_T_INT32},
    {ClassId::UInt32, MAT_C_UINT32, MAT_T_UINT32},
    {ClassId::Int64, MAT_C_INT64, MAT_T_INT64},
    {ClassId::UInt64, MAT_C_UINT64, MAT_T_UINT64},
    {ClassId::Logical, MAT_C_UINT8, MAT_T_UINT8},
}};

const ClassMap* byId(ClassId id) {
    for (const auto& m : kClassMap) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

std::optional<ClassId> numericClassOf(matio_classes c) {
    // The Logical row is skipped, so MAT_C_UINT8 maps to UInt8. fromMatvar switches to Logical
    // afterwards when the flag is set.
    for (const auto& m : kClassMap) {
        if (m.matClass == c && m.id != ClassId::Logical) {
            return m.id;
        }
    }
    return std::nullopt;
}

// Element i of a matio data buffer of the given type, as double.
double elementOf(matio_types type, const void* data, std::size_t i) {
    // memcpy reads the element whatever the buffer's alignment. Element i starts at byte i *
    // sizeof(T).
    auto read = [&](auto tag) {
        using T = decltype(tag);
        T v;
        std::memcpy(&v, static_cast<const char*>(data) + i * sizeof(T), sizeof(T));
        return static_cast<double>(v);
    };
    switch (type) {
        case MAT_T_DOUBLE:
            return read(double{});
        case MAT_T_SINGLE:
            return read(float{});
        case MAT_T_INT8:
            return read(std::int8_t{});
        case MAT_T_UINT8:
        // Text types share the reader of the integer type with the same width.
        case MAT_T_UTF8:
            return read(std::uint8_t{});
        case MAT_T_INT16:
            return read(std::int16_t{});
        case MAT_T_UINT16:
        case MAT_T_UTF16:
            return read(std::uint16_t{});
        case MAT_T_INT32:
            return read(std::int32_t{});
        case MAT_T_UINT32:
        case MAT_T_UTF32:
            return read(std::uint32_t{});
        case MAT_T_INT64:
            return read(std::int64_t{});
        case MAT_T_UINT64:
            return read(std::uint64_t{});
        default:
            throw MatFileError("unknown data type in the file");
    }
}

// --- text ------------------------------------------------------------------

void appendUtf8(std::string& out, char32_t c) {
    // Encodes one code point in one to four bytes. For example, U+00E9 gives 0xC0 | 3 = 0xC3, then
    // 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points of valid UTF-8 text; nothing when the bytes are not UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            return std::nullopt;
        }
        // The continuation bytes must all lie inside the string. A lead byte at position i with
        // extra bytes needs i + extra < size.
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) {
            return std::nullopt;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // The kMin table rejects overlong forms: C0 80 decodes to 0, which is below 0x80, and is
        // refused. Surrogate code points and values above U+10FFFF are refused too.
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The 16-bit characters a char array is written as, and their dimensions.
struct CharUnits {
    std::vector<std::uint16_t> units;
    Value::Dims dims;
};

CharUnits charUnits(const Value& v) {
    CharUnits out{{}, v.dims()};
    const std::string bytes = v.toText();
    // ASCII text, or text with more than one row, is written as one unit per byte with the value's
    // own dimensions.
    bool ascii = true;
    for (char c : bytes) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    // Only a single-row, valid UTF-8 string is decoded. Its dimensions become 1 x (number of
    // UTF-16 units), because the unit count can differ from the byte count.
    if (!ascii && v.rows() == 1) {
        if (auto cps = decodeUtf8(bytes)) {
            for (char32_t c : *cps) {
                // A code point outside the basic plane becomes a surrogate pair. For U+1F600: c -
                // 0x10000 = 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
                // 0xDC00 + 0x200 = 0xDE00.
                if (c >= 0x10000) {
                    c -= 0x10000;
                    out.units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                    out.units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
                } else {
                    out.units.push_back(static_cast<std::uint16_t>(c));
                }
            }
            out.dims = {1, out.units.size()};
            return out;
        }
    }
    for (char c : bytes) {
        out.units.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// A char array from the characters read from a file.
Value charValue(const Value::Dims& dims, const std::vector<char32_t>& chars) {
    std::size_t count = 1;
    for (auto d : dims) {
        count *= d;
    }
    bool ascii = true;
    for (char32_t c : chars) {
        ascii = ascii && c < 0x80;
    }
    // Non-ASCII single-row text becomes a UTF-8 text value, so its dimensions come from
    // Value::text, not from the file.
    if (!ascii && dims.size() == 2 && dims[0] == 1) {
        std::string s;
        for (char32_t c : chars) {
            appendUtf8(s, c);
        }
        return Value::text(s);
    }
    Value v = Value::zeros(ClassId::Char, dims);
    auto out = v.data<char>();
    for (std::size_t i = 0; i < count && i < chars.size(); ++i) {
        // Any other array keeps one byte per character: code points up to 0xFF keep their value,
        // and larger ones become '?'.
        out[i] = static_cast<char>(chars[i] < 0x100 ? chars[i] : U'?');
    }
    return v;
}

std::vector<char32_t> charsOf(const matvar_t& v, std::size_t count) {
    std::vector<char32_t> chars;
    if (v.data == nullptr || count == 0) {
        return chars;
    }
    const std::size_t size = Mat_SizeOf(v.data_type);
    const std::size_t available = size == 0 ? 0 : v.nbytes / size;
    // UTF-8 data is decoded as a whole. Any other type is read unit by unit, one unit per element.
    if (v.data_type == MAT_T_UTF8) {
        std::string bytes(static_cast<const char*>(v.data), v.nbytes);
        auto cps = decodeUtf8(bytes);
        if (!cps) {
            throw MatFileError("text of '" + std::string(v.name ? v.name : "") +
                               "' is not valid UTF-8");
        }
        chars.assign(cps->begin(), cps->end());
    } else {
        // The buffer must hold at least as many elements as the dimensions claim before any
        // element is read.
        if (available < count) {
            throw MatFileError("text of '" + std::string(v.name ? v.name : "") +
                               "' is shorter than its dimensions");
        }
        const bool utf16 = v.data_type == MAT_T_UINT16 || v.data_type == MAT_T_UTF16;
        for (std::size_t i = 0; i < count; ++i) {
            auto c = static_cast<char32_t>(elementOf(v.data_type, v.data, i));
            // A high surrogate that is followed by a low surrogate is merged into one code point,
            // and the low unit is skipped.
            if (utf16 && c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
                const auto low = static_cast<char32_t>(elementOf(v.data_type, v.data, i + 1));
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            chars.push_back(c);
        }
    }
    if (chars.size() < count) {
        throw MatFileError("text of '" + std::string(v.name ? v.name : "") +
                           "' is shorter than its dimensions");
    }
    chars.resize(count);
    return chars;
}

// --- reading ---------------------------------------------------------------

// Reading works against a bound on the bytes any value of the file can hold,
// so that dimensions a damaged file makes up never turn into allocations.
std::optional<Value> fromMatvar(const matvar_t& v, std::uint64_t maxBytes);

Value requireSupported(const matvar_t* child, const std::string& where, std::uint64_t maxBytes) {
    // A missing child becomes a default Value. A child of an unsupported class throws here,
    // whereas at top level readMat simply skips such a variable.
    if (child == nullptr) {
        return Value();
    }
    auto value = fromMatvar(*child, maxBytes);
    if (!value) {
        throw MatFileError(where + " holds a value of an unsupported class");
    }
    return std::move(*value);
}

template <class T>
void fillTyped(std::span<std::byte> dest, matio_types type, const void* src, std::size_t n,
               bool logical) {
    // Converts each element through double. Integer targets are clamped first: 300 becomes 127 for
    // int8, -5 becomes 0 for uint8, and NaN becomes 0.
    for (std::size_t i = 0; i < n; ++i) {
        double d = elementOf(type, src, i);
        if constexpr (std::is_integral_v<T>) {
            // Saturate, as converting an out-of-range double is undefined.
            d = std::isnan(d) ? 0 : d;
            d = std::min(std::max(d, static_cast<double>(std::numeric_limits<T>::lowest())),
                         static_cast<double>(std::numeric_limits<T>::max()));
        }
        // A logical result stores 1 for any nonzero source value and 0 otherwise.
        T out = logical ? static_cast<T>(d != 0 ? 1 : 0) : static_cast<T>(d);
        std::memcpy(dest.data() + i * sizeof(T), &out, sizeof(T));
    }
}

void fillPart(ClassId id, std::span<std::byte> dest, matio_types type, const void* src,
              std::size_t n) {
    if (n == 0) {
        return;
    }
    if (src == nullptr) {
        throw MatFileError("numeric data missing");
    }
    const ClassMap* m = byId(id);
    // When the file's type is already the class's own type, the bytes are copied unchanged.
    // Logical always takes the element loop so that its values end up as 0 or 1.
    if (m != nullptr && m->matType == type && id != ClassId::Logical) {
        std::memcpy(dest.data(), src, n * elementSize(id));
        return;
    }
    switch (id) {
        case ClassId::Double:
            return fillTyped<double>(dest, type, src, n, false);
        case ClassId::Single:
            return fillTyped<float>(dest, type, src, n, false);
        case ClassId::Int8:
            return fillTyped<std::int8_t>(dest, type, src, n, false);
        case ClassId::UInt8:
            return fillTyped<std::uint8_t>(dest, type, src, n, false);
        case ClassId::Int16:
            return fillTyped<std::int16_t>(dest, type, src, n, false);
        case ClassId::UInt16:
            return fillTyped<std::uint16_t>(dest, type, src, n, false);
        case ClassId::Int32:
            return fillTyped<std::int32_t>(dest, type, src, n, false);
        case ClassId::UInt32:
            return fillTyped<std::uint32_t>(dest, type, src, n, false);
        case ClassId::Int64:
            return fillTyped<std::int64_t>(dest, type, src, n, false);
        case ClassId::UInt64:
            return fillTyped<std::uint64_t>(dest, type, src, n, false);
        case ClassId::Logical:
            return fillTyped<std::uint8_t>(dest, type, src, n, true);
        default:
            throw MatFileError("not a numeric class");
    }
}

// Builds a Value from a matio variable, recursing into fields and cells with the same byte bound.
// It returns nothing for classes it does not support.
std::optional<Value> fromMatvar(const matvar_t& v, std::uint64_t maxBytes) {
    Value::Dims dims;
    for (int d = 0; d < v.rank; ++d) {
        dims.push_back(v.dims[d]);
    }
    // A rank of 0 is treated as a 0 x 0 array.
    if (dims.empty()) {
        dims = {0, 0};
    }
    std::size_t count = 1;
    for (auto d : dims) {
        // The division test rejects any dimensions whose product would overflow size_t before the
        // multiplication happens.
        if (d != 0 && count > std::numeric_limits<std::size_t>::max() / d) {
            throw MatFileError("dimensions too large");
        }
        count *= d;
    }
    const std::string name = v.name != nullptr ? v.name : "";
    // Rejects an element count that cannot fit in maxBytes at perElement bytes each. For example,
    // with maxBytes = 1000 and 8-byte doubles, any count above 125 throws. Dividing avoids
    // overflowing count * perElement.
    auto needs = [&](std::uint64_t perElement) {
        if (count > 0 && perElement > 0 && count > maxBytes / perElement) {
            throw MatFileError("'" + name + "' claims more data than the file holds");
        }
    };

    if (v.class_type == MAT_C_EMPTY) {
        return Value::zeros(ClassId::Double, dims);
    }
    if (v.class_type == MAT_C_CHAR) {
        needs(1);
        return charValue(dims, charsOf(v, count));
    }
    if (v.class_type == MAT_C_STRUCT) {
        const unsigned nfields = Mat_VarGetNumberOfFields(const_cast<matvar_t*>(&v));
        char* const* names = Mat_VarGetStructFieldnames(&v);
        std::vector<std::string> fieldNames;
        for (unsigned f = 0; f < nfields; ++f) {
            fieldNames.emplace_back(names != nullptr && names[f] != nullptr ? names[f] : "");
        }
        // Each element of the structure needs at least 8 bytes per field, so a huge claimed count
        // of fields and elements is refused before any allocation.
        needs(8 * std::uint64_t{nfields});  // each field value has a tag at least
        Value s = Value::structArray(dims, fieldNames);
        if (nfields > 0 && count > 0 && v.data == nullptr) {
            throw MatFileError("structure '" + name + "' has no field values");
        }
        for (std::size_t e = 0; e < count; ++e) {
            for (unsigned f = 0; f < nfields; ++f) {
                const matvar_t* child =
                    Mat_VarGetStructFieldByIndex(const_cast<matvar_t*>(&v), f, e);
                s.field(fieldNames[f], e) = requireSupported(
                    child, "field '" + fieldNames[f] + "' of '" + name + "'", maxBytes);
            }
        }
        return s;
    }
    if (v.class_type == MAT_C_CELL) {
        needs(8);
        // The cell array is created as a column and then reshaped to the file's dimensions.
        // Elements are then filled by linear index in the same order the file stores them.
        Value c = Value::cell(count, 1);
        c.reshape(dims);
        if (count > 0 && v.data == nullptr) {
            throw MatFileError("cell array '" + name + "' has no elements");
        }
        for (std::size_t i = 0; i < count; ++i) {
            const matvar_t* child = Mat_VarGetCell(const_cast<matvar_t*>(&v), static_cast<int>(i));
            c.cellAt(i) = requireSupported(child, "cell array '" + name + "'", maxBytes);
        }
        return c;
    }
    std::optional<ClassId> id = numericClassOf(v.class_type);
    if (!id) {
        return std::nullopt;  // sparse, function handle, object, opaque
    }
    // A logical variable is stored with class uint8, so the class is overridden only after the
    // numeric lookup.
    if (v.isLogical) {
        id = ClassId::Logical;
    }
    const bool complex = v.isComplex != 0 && *id != ClassId::Logical;
    needs(elementSize(*id) * (complex ? 2 : 1));
    if (count > 0) {
        const std::size_t size = Mat_SizeOf(v.data_type);
        if (v.data == nullptr) {
            throw MatFileError("variable '" + name + "' has no data");
        }
        // The data must hold count elements of its stored type. A type of size 0 is treated as
        // having no data.
        if (size == 0 || v.nbytes / size < count) {
            throw MatFileError("variable '" + name + "' is shorter than its dimensions");
        }
    }
    Value out = Value::zeros(*id, dims, complex);
    if (count == 0) {
        return out;
    }
    // Complex data points to a split structure with separate real and imaginary buffers, and each
    // buffer is filled on its own.
    if (complex) {
        const auto* split = static_cast<const mat_complex_split_t*>(v.data);
        fillPart(*id, out.realBytes(), v.data_type, split->Re, count);
        fillPart(*id, out.imagBytes(), v.data_type, split->Im, count);
    } else {
        fillPart(*id, out.realBytes(), v.data_type, v.data, count);
    }
    return out;
}

// --- writing ---------------------------------------------------------------

// Turns values into matio variables whose data points into the values (or
// into buffers kept here) for the duration of one write.
class VarBuilder {
  public:
    // Builds a matio variable for v, recursing into fields and cells.
    MatVarPtr build(const char* name, const Value& v) {
        std::vector<std::size_t> dims(v.dims().begin(), v.dims().end());
        const int rank = static_cast<int>(dims.size());
        const std::size_t count = v.numel();
        if (v.isStruct()) {
            const auto& names = v.fieldNames();
            std::vector<const char*> fieldNames;
            for (const auto& f : names) {
                if (!isValidMatName(f)) {
                    throw MatFileError("'" + f + "' cannot name a field in a MAT-file");
                }
                fieldNames.push_back(f.c_str());
            }
            fieldNames.push_back(nullptr);
            MatVarPtr s(Mat_VarCreateStruct2(name, rank, dims.data(), fieldNames.data()));
            if (!s) {
                throw MatFileError(withMatioReason("cannot build structure"));
            }
            for (std::size_t e = 0; e < count; ++e) {
                for (std::size_t f = 0; f < names.size(); ++f) {
                    MatVarPtr child = build(names[f].c_str(), v.field(names[f], e));
                    // The built child is handed over to the structure. Whatever the setter returns
                    // in its place is freed.
                    Mat_VarFree(Mat_VarSetStructFieldByIndex(s.get(), f, e, child.release()));
                }
            }
            return s;
        }
        if (v.isCell()) {
            MatVarPtr c(Mat_VarCreate(name, MAT_C_CELL, MAT_T_CELL, rank, dims.data(), nullptr, 0));
            if (!c) {
                throw MatFileError(withMatioReason("cannot build cell array"));
            }
            for (std::size_t i = 0; i < count; ++i) {
                // Cell elements are built without names.
                MatVarPtr child = build(nullptr, v.cellAt(i));
                Mat_VarFree(Mat_VarSetCell(c.get(), static_cast<int>(i), child.release()));
            }
            return c;
        }
        if (v.isChar()) {
            // The units are kept in text_ so matio can point at them without copying. A deque
            // never moves earlier elements on emplace_back, so pointers taken for earlier values
            // stay valid.
            CharUnits& units = text_.emplace_back(charUnits(v));
            std::vector<std::size_t> charDims(units.dims.begin(), units.dims.end());
            MatVarPtr t(Mat_VarCreate(
                name, MAT_C_CHAR, MAT_T_UINT16, static_cast<int>(charDims.size()), charDims.data(),
                units.units.empty() ? nullptr : units.units.data(), MAT_F_DONT_COPY_DATA));
            if (!t) {
                throw MatFileError(withMatioReason("cannot build text"));
            }
            return t;
        }
        const ClassMap* m = byId(v.classId());
        if (m == nullptr) {
            throw MatFileError(std::string("cannot write a value of class ") + v.className());
        }
        // matio is given pointers into the value's own buffers, so the value must outlive the
        // write.
        int opt = MAT_F_DONT_COPY_DATA;
        void* data = count == 0 ? nullptr : const_cast<std::byte*>(v.realBytes().data());
        if (v.classId() == ClassId::Logical) {
            opt |= MAT_F_LOGICAL;
        }
        if (v.isComplex()) {
            opt |= MAT_F_COMPLEX;
            // The split structure lives in splits_ for the same reason text_ holds the text units.
            mat_complex_split_t& split = splits_.emplace_back();
            split.Re = data;
            split.Im = count == 0 ? nullptr : const_cast<std::byte*>(v.imagBytes().data());
            data = &split;
        }
        MatVarPtr n(Mat_VarCreate(name, m->matClass, m->matType, rank, dims.data(), data, opt));
        if (!n) {
            throw MatFileError(withMatioReason("cannot build array"));
        }
        return n;
    }

  private:
    // These buffers must outlive the matio variables built from them. In write() the builder is
    // declared before the variable, so it is destroyed after it.
    std::deque<CharUnits> text_;
    std::deque<mat_complex_split_t> splits_;
};

// True when `read` is what reading back `written` gives.
bool readsBackAs(const Value& written, const Value& read) {
    // Text is compared by the units it is written as, since a UTF-8 string and the array it reads
    // back as differ as values but give the same units.
    if (written.isChar() && read.isChar()) {
        const CharUnits w = charUnits(written), r = charUnits(read);
        return w.units == r.units && w.dims == r.dims;
    }
    if (written.classId() != read.classId() || written.dims() != read.dims()) {
        return false;
    }
    if (written.isStruct()) {
        if (written.fieldNames() != read.fieldNames()) {
            return false;
        }
        for (std::size_t e = 0; e < written.numel(); ++e) {
            for (const auto& f : written.fieldNames()) {
                if (!readsBackAs(written.field(f, e), read.field(f, e))) {
                    return false;
                }
            }
        }
        return true;
    }
    if (written.isCell()) {
        for (std::size_t i = 0; i < written.numel(); ++i) {
            if (!readsBackAs(written.cellAt(i), read.cellAt(i))) {
                return false;
            }
        }
        return true;
    }
    auto same = [](std::span<const std::byte> a, std::span<const std::byte> b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    };
    // Numeric data is compared byte for byte, so NaN equals the same NaN, and -0 differs from 0.
    return written.isComplex() == read.isComplex() && same(written.realBytes(), read.realBytes()) &&
           same(written.imagBytes(), read.imagBytes());
}

std::string headerText() {
    const std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::tm tm{};
    if (localtime_r(&now, &tm) != nullptr) {
        std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &tm);
    }
    // When the local time is unavailable, the date part is left empty.
    return std::string("MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: ") + when +
           " by Phase Wobble";
}

void putU32(std::vector<std::byte>& out, std::uint32_t v) {
    // Writes the value in the host's byte order.
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

void padTo8(std::vector<std::byte>& out) {
    // Elements of the file are aligned to 8 bytes. For example, three dimensions take 12 bytes,
    // and 4 zero bytes follow them.
    while (out.size() % 8 != 0) {
        out.push_back(std::byte{0});
    }
}

}  // namespace

// Accepts 1 to 63 characters, starting with an ASCII letter and followed by letters, digits or
// underscores. For example, "x_1" passes and "_x" fails.
bool isValidMatName(std::string_view name) {
    if (name.empty() || name.size() > 63) {
        return false;
    }
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!alpha(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!alpha(c) && !digit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

namespace {

// Reads the variables of a file (only `wanted` ones when given), opening it
// once; messages name the file by its path as given.
Value readMat(const fs::path& path, const std::vector<std::string>* wanted,
              std::uint64_t maxWantedBytes) {
    routeMatioMessages();
    const ReadableFile file(path);
    const std::string shown = path.string();
    // The layout check runs on the already-open descriptor. Its results bound every value's size
    // and, when names are wanted, list which of them were found.
    const MatLayout layout = checkMatLayout(file.fd(), file.size(), shown, wanted, maxWantedBytes);
    // matio opens files by name: it is given this open file's own name.
    MatPtr mat(Mat_Open(file.openedName().c_str(), MAT_ACC_RDONLY));
    if (!mat) {
        throw MatFileError(withMatioReason("'" + shown + "' is not a MAT-file"));
    }
    Value variables = Value::structure();
    // A variable without a name, or of an unsupported class, is skipped silently rather than
    // failing the whole read.
    auto take = [&](MatVarPtr v) {
        if (v->name != nullptr) {
            if (auto value = fromMatvar(*v, layout.maxValueBytes)) {
                variables.setField(v->name, std::move(*value));
            }
        }
    };
    try {
        if (wanted == nullptr) {
            while (MatVarPtr v{Mat_VarReadNext(mat.get())}) {
                // A matio error stops the loop, and the check after the try block turns it into an
                // exception.
                if (!matioError.empty()) {
                    break;
                }
                take(std::move(v));
            }
        } else {
            // matio finds each by its header; the data it reads is the wanted
            // variable's alone.
            for (const std::string& name : layout.found) {
                if (MatVarPtr v{Mat_VarRead(mat.get(), name.c_str())}; v && matioError.empty()) {
                    take(std::move(v));
                }
            }
        }
    } catch (const MatFileError& e) {
        // A conversion error is rethrown with the file's name in front.
        throw MatFileError("'" + shown + "' cannot be read: " + e.what());
    }
    if (!matioError.empty()) {
        throw MatFileError(withMatioReason("'" + shown + "' cannot be read"));
    }
    return variables;
}

}  // namespace

Value readMatFile(const fs::path& path) {
    return readMat(path, nullptr, 0);
}

Value readMatVariables(const fs::path& path, const std::vector<std::string>& names,
                       std::uint64_t maxBytes) {
    return readMat(path, &names, maxBytes);
}

// Every field of the 1 x 1 structure becomes one variable, written in field order.
void writeMatFile(const fs::path& path, const Value& variables) {
    if (!variables.isStruct() || variables.numel() != 1) {
        throw std::invalid_argument("writeMatFile needs a 1x1 structure of variables");
    }
    MatFileWriter writer(path);
    for (const auto& name : variables.fieldNames()) {
        writer.write(name, variables.field(name));
    }
    writer.commit();
}

struct MatFileWriter::Matio {
    MatPtr mat;
};

// file_ creates the temporary file first. matio then writes into it by path, and
// AtomicFile::append later seeks to the end of what matio wrote.
MatFileWriter::MatFileWriter(const fs::path& path) : file_(path) {
    routeMatioMessages();
    const std::string header = headerText();
    MatPtr mat(Mat_CreateVer(file_.tempPath().c_str(), header.c_str(), MAT_FT_MAT5));
    if (!mat) {
        throw MatFileError(withMatioReason("Cannot write '" + path.string() + "'"));
    }
    // The matio handle sits behind a pointer. finishMatio resets that pointer to close the file,
    // and it stays null from then on.
    matio_ = std::make_unique<Matio>(Matio{std::move(mat)});
}

MatFileWriter::~MatFileWriter() = default;

void MatFileWriter::write(std::string_view name, const Value& value) {
    if (!matio_) {
        // Once a streamed array has been appended, matio is closed, so ordinary values must all
        // come before it.
        throw std::logic_error("MatFileWriter: values must come before streamed arrays");
    }
    const std::string n(name);
    if (!isValidMatName(n)) {
        throw MatFileError("'" + n + "' cannot name a variable in a MAT-file");
    }
    routeMatioMessages();
    // The builder is declared before var, so its buffers outlive the variable that points into
    // them.
    VarBuilder builder;
    MatVarPtr var = builder.build(n.c_str(), value);
    if (Mat_VarWrite(matio_->mat.get(), var.get(), MAT_COMPRESSION_NONE) != 0) {
        throw MatFileError(
            withMatioReason("Cannot write '" + n + "' to '" + file_.target().string() + "'"));
    }
    // The name and value are recorded for finishMatio's read-back check.
    written_.emplace_back(n, value);
}

void MatFileWriter::finishMatio() {
    if (!matio_) {
        return;
    }
    // Only the first call does this work. Later calls return at the check above.
    matio_.reset();  // closes the file
    // matio does not report every failed write (a full disk, say): read the
    // file back and compare before anything may replace the old file.
    bool good = true;
    try {
        const Value back = readMatFile(file_.tempPath());
        // The check runs before any streamed array is appended. At that point the file should hold
        // exactly the variables recorded, in the same order.
        good = back.fieldNames().size() == written_.size();
        for (std::size_t i = 0; good && i < written_.size(); ++i) {
            good = back.fieldNames()[i] == written_[i].first &&
                   readsBackAs(written_[i].second, back.field(written_[i].first));
        }
    } catch (const std::exception&) {
        good = false;
    }
    written_.clear();
    if (!good) {
        throw MatFileError("Cannot write '" + file_.target().string() +
                           "': the file did not read back as written (is the disk full?)");
    }
}

void MatFileWriter::writeDoubleArray(std::string_view name, const Value::Dims& dims, bool complex,
                                     const DoubleSource& source) {
    const std::string n(name);
    if (!isValidMatName(n)) {
        throw MatFileError("'" + n + "' cannot name a variable in a MAT-file");
    }
    // matio must be closed and its output checked before raw bytes are appended after it.
    finishMatio();

    std::uint64_t count = 1;
    for (auto d : dims) {
        // Every dimension must fit in the int32 the file stores it as.
        if (d > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw MatFileError("'" + n + "' is too large for a MAT-file");
        }
        count *= d;
    }
    const std::uint64_t partBytes = count * sizeof(double);
    // Dimensions take 4 bytes each, padded to 8: for example, 3 dimensions give (12 + 7) / 8 * 8 =
    // 16.
    const std::uint64_t dimsBytes = (4 * dims.size() + 7) / 8 * 8;
    const std::uint64_t nameBytes = (n.size() + 7) / 8 * 8;
    // The size counts everything after the matrix tag: the 16 bytes of the flags element, then the
    // dimensions, the name, and one or two tagged data parts. For example, "x" with dimensions 2 x
    // 3, real, gives 16 + 16 + 16 + 56 = 104.
    const std::uint64_t size =
        16 + (8 + dimsBytes) + (8 + nameBytes) + (8 + partBytes) * (complex ? 2 : 1);
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw MatFileError("'" + n + "' is too large for a MAT-file (over 4 GB)");
    }

    std::vector<std::byte> head;
    putU32(head, MAT_T_MATRIX);
    putU32(head, static_cast<std::uint32_t>(size));
    putU32(head, MAT_T_UINT32);
    putU32(head, 8);
    // The first flags word holds the class and the complex bit. The second word is left at 0.
    putU32(head, MAT_C_DOUBLE | (complex ? MAT_F_COMPLEX : 0));
    putU32(head, 0);
    putU32(head, MAT_T_INT32);
    putU32(head, static_cast<std::uint32_t>(4 * dims.size()));
    for (auto d : dims) {
        putU32(head, static_cast<std::uint32_t>(d));
    }
    padTo8(head);
    putU32(head, MAT_T_INT8);
    putU32(head, static_cast<std::uint32_t>(n.size()));
    const auto* nb = reinterpret_cast<const std::byte*>(n.data());
    head.insert(head.end(), nb, nb + n.size());
    padTo8(head);
    // The append seeks to the end of what matio wrote before writing the header.
    file_.append(std::span<const std::byte>(head));

    constexpr std::size_t kChunk = 1 << 17;  // 1 MiB of doubles
    // One buffer of at most kChunk doubles is reused for every chunk. Data of 8-byte doubles needs
    // no padding after it.
    std::vector<double> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk)));
    for (int part = 0; part < (complex ? 2 : 1); ++part) {
        std::vector<std::byte> tag;
        putU32(tag, MAT_T_DOUBLE);
        putU32(tag, static_cast<std::uint32_t>(partBytes));
        file_.append(std::span<const std::byte>(tag));
        for (std::uint64_t first = 0; first < count; first += kChunk) {
            const auto len =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, count - first));
            std::span<double> out(buffer.data(), len);
            // The source fills out with the elements starting at index first, from the imaginary
            // part when its flag is true.
            source(part == 1, static_cast<std::size_t>(first), out);
            file_.append(std::span<const double>(out));
        }
    }
}

void MatFileWriter::commit() {
    // The matio part is closed and checked before the rename, so a file that does not read back as
    // written never replaces the old one.
    finishMatio();
    file_.commit();
}

}  // namespace host
