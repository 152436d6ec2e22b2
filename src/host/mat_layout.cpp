#include "host/mat_layout.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/mat_file.h"

namespace host {

namespace {

// Data types and classes of the format.
enum : std::uint32_t {
    miINT8 = 1,
    miUINT8 = 2,
    miINT16 = 3,
    miUINT16 = 4,
    miINT32 = 5,
    miUINT32 = 6,
    miSINGLE = 7,
    miDOUBLE = 9,
    miINT64 = 12,
    miUINT64 = 13,
    miMATRIX = 14,
    miCOMPRESSED = 15,
    miUTF8 = 16,
    miUTF16 = 17,
    miUTF32 = 18,
};
enum : std::uint32_t { mxCELL = 1, mxSTRUCT = 2, mxOBJECT = 3, mxCHAR = 4 };

constexpr std::uint64_t kMaxInflation = 1032;           // deflate's largest ratio
constexpr std::uint64_t kMaxInflatedCheck = 256 << 20;  // bytes inflated for a check
constexpr int kMaxDepth = 64;
constexpr std::uint64_t kNamePeek = 64 << 10;  // inflated bytes looked at for a name
constexpr std::uint64_t kMaxNameBytes = 4096;

std::uint64_t sizeOfType(std::uint32_t type) {
    switch (type) {
        case miINT8:
        case miUINT8:
        case miUTF8:
            return 1;
        case miINT16:
        case miUINT16:
        case miUTF16:
            return 2;
        case miINT32:
        case miUINT32:
        case miSINGLE:
        case miUTF32:
            return 4;
        case miDOUBLE:
        case miINT64:
        case miUINT64:
            return 8;
        default:
            return 0;
    }
}

struct Damaged {
    std::string what;
    bool damage = true;  // false: sound but refused
};

// The variables a selective read takes, and the most bytes one may hold.
struct Wanted {
    const std::vector<std::string>& names;
    std::uint64_t maxBytes;
    std::vector<std::string>* found;

    bool wants(const std::string& name) const {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void note(const std::string& name) const {
        if (std::find(found->begin(), found->end(), name) == found->end()) {
            found->push_back(name);
        }
    }
    Damaged tooLarge(const std::string& name) const {
        return {"variable '" + name + "' holds more than " + std::to_string(maxBytes) +
                    " bytes, more than is read for it",
                false};
    }
};

// Bytes of a file or of an inflated buffer, read at offsets.
class Bytes {
  public:
    Bytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    explicit Bytes(const std::vector<unsigned char>& memory)
        : memory_(&memory), size_(memory.size()) {}

    std::uint64_t size() const { return size_; }
    void read(std::uint64_t offset, void* out, std::size_t n) const {
        if (offset > size_ || n > size_ - offset) {
            throw Damaged{"an element reaches past its end"};
        }
        if (memory_ != nullptr) {
            std::copy_n(memory_->data() + offset, n, static_cast<unsigned char*>(out));
            return;
        }
        if (::pread(fd_, out, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) {
            throw Damaged{"cannot be read"};
        }
    }

  private:
    int fd_ = -1;
    const std::vector<unsigned char>* memory_ = nullptr;
    std::uint64_t size_;
};

class Walker {
  public:
    Walker(const Bytes& bytes, bool little) : bytes_(bytes), little_(little) {}

    std::uint32_t u32(const unsigned char* p) const {
        return little_ ? std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                             (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24)
                       : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                             (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
    }

    struct Element {
        std::uint32_t type;
        std::uint64_t data;   // offset of the data
        std::uint64_t bytes;  // bytes of data
        std::uint64_t next;   // offset after the element and its padding
    };

    // The element at `pos` inside [.., end); small elements pack type, size
    // and up to 4 bytes of data into 8 bytes.
    Element element(std::uint64_t pos, std::uint64_t end, bool padded) const {
        if (end - pos < 8) {
            throw Damaged{"an element is cut short"};
        }
        unsigned char tag[8];
        bytes_.read(pos, tag, 8);
        const std::uint32_t first = u32(tag);
        if ((first >> 16) != 0) {
            const std::uint32_t n = first >> 16;
            if (n > 4) {
                throw Damaged{"a small element claims more than 4 bytes"};
            }
            return {first & 0xFFFF, pos + 4, n, pos + 8};
        }
        const std::uint64_t n = u32(tag + 4);
        if (n > end - pos - 8) {
            throw Damaged{"an element reaches past its end"};
        }
        const std::uint64_t padding = padded ? (8 - n % 8) % 8 : 0;
        return {first, pos + 8, n, std::min(end, pos + 8 + n + padding)};
    }

    std::uint32_t word(const Element& e, std::uint64_t index) const {
        unsigned char b[4];
        bytes_.read(e.data + 4 * index, b, 4);
        return u32(b);
    }

    // Checks the body of an array element and gives the bytes its data holds.
    void matrix(const Element& m, int depth) const {
        if (depth > kMaxDepth) {
            throw Damaged{"values are nested too deeply"};
        }
        if (m.bytes == 0) {
            return;  // an empty cell or field value
        }
        std::vector<Element> parts;
        for (std::uint64_t pos = m.data; m.data + m.bytes - pos >= 8;) {
            parts.push_back(element(pos, m.data + m.bytes, true));
            pos = parts.back().next;
        }
        if (parts.size() < 3 || parts[0].bytes < 8 || parts[1].type != miINT32 ||
            parts[1].bytes % 4 != 0) {
            throw Damaged{"an array lacks its flags, dimensions or name"};
        }
        const std::uint32_t cls = word(parts[0], 0) & 0xFF;
        const bool complex = (word(parts[0], 0) & 0x0800) != 0;
        std::uint64_t count = 1;
        for (std::uint64_t d = 0; d < parts[1].bytes / 4; ++d) {
            const std::uint64_t dim = word(parts[1], d);
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            count = dim == 0 ? 0 : count > kMax / dim ? kMax : count * dim;
        }
        auto children = [&](std::size_t from) {
            std::uint64_t n = 0;
            for (std::size_t i = from; i < parts.size(); ++i) {
                if (parts[i].type != miMATRIX) {
                    throw Damaged{"a structure or cell holds something else than arrays"};
                }
                matrix(parts[i], depth + 1);
                ++n;
            }
            return n;
        };
        if (cls == mxCELL) {
            if (children(3) != count) {
                throw Damaged{"a cell array holds another number of values than it declares"};
            }
        } else if (cls == mxSTRUCT || cls == mxOBJECT) {
            const std::size_t at = cls == mxOBJECT ? 4 : 3;  // objects name their class first
            if (parts.size() < at + 2) {
                throw Damaged{"a structure lacks its field names"};
            }
            const std::uint64_t nameLength = parts[at].bytes >= 4 ? word(parts[at], 0) : 0;
            const std::uint64_t names = parts[at + 1].bytes;
            if (names > 0 && nameLength == 0) {
                throw Damaged{"a structure's field names have no length"};
            }
            const std::uint64_t fields = names == 0 ? 0 : names / nameLength;
            const std::uint64_t values = children(at + 2);
            const bool fits = fields == 0 || count == 0
                                  ? values == 0
                                  : values % fields == 0 && values / fields == count;
            if (!fits) {
                throw Damaged{"a structure holds another number of values than it declares"};
            }
        } else if (cls == mxCHAR || (cls >= 6 && cls <= 15)) {
            // Numeric, logical and text: each part covers the dimensions in
            // the (possibly narrower) type it is stored in. Sparse arrays,
            // function handles and opaque objects are left to matio.
            const std::size_t partsNeeded = 3 + (complex && cls != mxCHAR ? 2 : 1);
            if (count > 0 && parts.size() < partsNeeded) {
                throw Damaged{"an array lacks its data"};
            }
            for (std::size_t i = 3; count > 0 && i < partsNeeded; ++i) {
                const std::uint64_t size = sizeOfType(parts[i].type);
                if (size == 0 || parts[i].bytes / size < count) {
                    throw Damaged{"an array holds less data than its dimensions"};
                }
            }
        }
    }

    // The name of the array whose element starts at `pos`; nothing when the
    // bytes end before the name or are not an array's.
    std::optional<std::string> arrayName(std::uint64_t pos) const {
        try {
            // The array's own size may reach past the bytes at hand (the
            // start of an inflated variable): only its first parts are read.
            unsigned char tag[8];
            bytes_.read(pos, tag, 8);
            if (u32(tag) != miMATRIX) {
                return std::nullopt;
            }
            const std::uint64_t data = pos + 8;
            const std::uint64_t end =
                data + std::min<std::uint64_t>(u32(tag + 4), bytes_.size() - data);
            const Element flags = element(data, end, true);
            const Element dims = element(flags.next, end, true);
            const Element name = element(dims.next, end, true);
            if (name.bytes > kMaxNameBytes) {
                return std::nullopt;
            }
            std::string text(name.bytes, '\0');
            bytes_.read(name.data, text.data(), text.size());
            return text;
        } catch (const Damaged&) {
            return std::nullopt;
        }
    }

    // Checks the top-level elements in [begin, end) (only the wanted ones when
    // there is a list); gives the most bytes one value can hold and notes the
    // wanted variables found.
    std::uint64_t top(std::uint64_t begin, std::uint64_t end, int depth,
                      const Wanted* wanted = nullptr) const {
        std::uint64_t bound = 0;
        for (std::uint64_t pos = begin; end - pos >= 8;) {
            const Element e = element(pos, end, false);
            pos = e.next;
            if (e.type != miMATRIX && e.type != miCOMPRESSED) {
                continue;
            }
            if (wanted != nullptr) {
                const auto name = e.type == miMATRIX ? arrayName(e.data - 8) : compressedName(e);
                if (!name || !wanted->wants(*name)) {
                    continue;  // not read, so neither checked nor inflated
                }
                if (e.bytes > wanted->maxBytes) {
                    throw wanted->tooLarge(*name);
                }
                wanted->note(*name);
            }
            if (e.type == miMATRIX) {
                matrix(e, depth);
                bound = std::max(bound, e.bytes);
            } else {
                bound = std::max(bound, compressed(e, depth, wanted));
            }
        }
        return bound;
    }

    // Inflates up to `limit` bytes of a compressed element; `complete` tells
    // whether that was the whole stream. Throws Damaged for a broken stream
    // (only when reading it to its end).
    std::vector<unsigned char> inflateElement(const Element& e, std::uint64_t limit,
                                              bool& complete) const {
        std::vector<unsigned char> out;
        complete = false;
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            return out;
        }
        struct End {
            z_stream* z;
            ~End() { inflateEnd(z); }
        } ender{&z};
        constexpr std::size_t kIn = 1 << 16;
        std::vector<unsigned char> in;
        std::uint64_t read = 0;
        int status = Z_OK;
        while (status == Z_OK || status == Z_BUF_ERROR) {
            if (z.avail_in == 0) {
                if (read == e.bytes) {
                    break;  // the stream ends before its end
                }
                in.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kIn, e.bytes - read)));
                bytes_.read(e.data + read, in.data(), in.size());
                read += in.size();
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(in.size());
            }
            if (out.size() >= limit) {
                return out;
            }
            const std::size_t have = out.size();
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kIn, limit - have));
            out.resize(have + step);
            z.next_out = out.data() + have;
            z.avail_out = static_cast<uInt>(step);
            status = inflate(&z, Z_NO_FLUSH);
            out.resize(out.size() - z.avail_out);
        }
        complete = status == Z_STREAM_END;
        if (!complete && out.size() < limit) {
            throw Damaged{"a compressed variable is damaged"};
        }
        return out;
    }

    // The name of a compressed variable, from the start of its inflated data.
    std::optional<std::string> compressedName(const Element& e) const {
        try {
            bool complete = false;
            const std::vector<unsigned char> head = inflateElement(e, kNamePeek, complete);
            const Bytes inflated(head);
            return Walker(inflated, little_).arrayName(0);
        } catch (const Damaged&) {
            return std::nullopt;
        }
    }

    // Checks a compressed variable; gives the most bytes its value can hold.
    std::uint64_t compressed(const Element& e, int depth, const Wanted* wanted) const {
        const std::uint64_t limit = wanted != nullptr ? wanted->maxBytes : kMaxInflatedCheck;
        const std::uint64_t unchecked = e.bytes * kMaxInflation;
        if (depth > 1 || (wanted == nullptr && e.bytes > kMaxInflatedCheck)) {
            return unchecked;  // too large to inflate for a check; matio inflates as it reads
        }
        bool complete = false;
        const std::vector<unsigned char> out = inflateElement(e, limit, complete);
        if (!complete) {
            if (wanted != nullptr) {
                const Bytes head(out);
                throw wanted->tooLarge(Walker(head, little_).arrayName(0).value_or(""));
            }
            return unchecked;  // inflates to more than we check
        }
        const Bytes inflated(out);
        Walker(inflated, little_).top(0, inflated.size(), depth + 1);
        return out.size();
    }

  private:
    const Bytes& bytes_;
    bool little_;
};

}  // namespace

MatLayout checkMatLayout(int fd, std::uint64_t size, const std::string& shownName,
                         const std::vector<std::string>* wanted, std::uint64_t maxWantedBytes) {
    MatLayout layout;
    if (wanted != nullptr) {
        layout.found = *wanted;
    }
    const std::uint64_t generous =
        std::min(size, std::numeric_limits<std::uint64_t>::max() / kMaxInflation) * kMaxInflation;
    layout.maxValueBytes = generous;
    unsigned char header[128];
    if (size < 128 || ::pread(fd, header, 128, 0) != 128) {
        return layout;  // too short for Level 5: matio tries the older format
    }
    const bool little = header[126] == 'I' && header[127] == 'M';
    const bool big = header[126] == 'M' && header[127] == 'I';
    const unsigned version =
        little ? header[124] | (header[125] << 8) : (header[124] << 8) | header[125];
    if ((!little && !big) || version != 0x0100) {
        return layout;  // Level 4, or HDF5-based 7.3
    }
    try {
        const Bytes file(fd, size);
        if (wanted == nullptr) {
            layout.maxValueBytes = Walker(file, little).top(128, size, 0);
        } else {
            layout.found.clear();
            const Wanted filter{*wanted, maxWantedBytes, &layout.found};
            layout.maxValueBytes = Walker(file, little).top(128, size, 0, &filter);
        }
    } catch (const Damaged& d) {
        throw MatFileError("'" + shownName + (d.damage ? "' is damaged: " : "' cannot be read: ") +
                           d.what);
    }
    return layout;
}

}  // namespace host
