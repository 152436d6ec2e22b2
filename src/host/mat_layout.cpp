#include "host/mat_layout.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "host/mat_file.h"

namespace host {
namespace fs = std::filesystem;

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

    // Checks the top-level elements in [begin, end); gives the most bytes one
    // value can hold.
    std::uint64_t top(std::uint64_t begin, std::uint64_t end, int depth) const {
        std::uint64_t bound = 0;
        for (std::uint64_t pos = begin; end - pos >= 8;) {
            const Element e = element(pos, end, false);
            if (e.type == miMATRIX) {
                matrix(e, depth);
                bound = std::max(bound, e.bytes);
            } else if (e.type == miCOMPRESSED) {
                bound = std::max(bound, e.bytes * kMaxInflation);
                compressed(e, depth);
            }
            pos = e.next;
        }
        return bound;
    }

    void compressed(const Element& e, int depth) const {
        if (depth > 1 || e.bytes > kMaxInflatedCheck) {
            return;  // too large to inflate for a check; matio inflates as it reads
        }
        std::vector<unsigned char> in(e.bytes);
        bytes_.read(e.data, in.data(), in.size());
        std::vector<unsigned char> out;
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            return;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        int status = Z_OK;
        while (status == Z_OK) {
            if (out.size() >= kMaxInflatedCheck) {
                inflateEnd(&z);
                return;  // inflates to more than we check
            }
            const std::size_t have = out.size();
            out.resize(have + (1 << 16));
            z.next_out = out.data() + have;
            z.avail_out = 1 << 16;
            status = inflate(&z, Z_NO_FLUSH);
            out.resize(out.size() - z.avail_out);
        }
        inflateEnd(&z);
        if (status != Z_STREAM_END) {
            throw Damaged{"a compressed variable is damaged"};
        }
        const Bytes inflated(out);
        Walker(inflated, little_).top(0, inflated.size(), depth + 1);
    }

  private:
    const Bytes& bytes_;
    bool little_;
};

}  // namespace

std::uint64_t checkMatLayout(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(systemErrorText("Cannot open", path, errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    const std::uint64_t generous =
        ec ? std::numeric_limits<std::uint64_t>::max() / kMaxInflation : size * kMaxInflation;
    unsigned char header[128];
    if (ec || size < 128 || ::pread(fd, header, 128, 0) != 128) {
        return generous;  // too short for Level 5: matio tries the older format
    }
    const bool little = header[126] == 'I' && header[127] == 'M';
    const bool big = header[126] == 'M' && header[127] == 'I';
    const unsigned version =
        little ? header[124] | (header[125] << 8) : (header[124] << 8) | header[125];
    if ((!little && !big) || version != 0x0100) {
        return generous;  // Level 4, or HDF5-based 7.3
    }
    try {
        const Bytes file(fd, size);
        return Walker(file, little).top(128, size, 0);
    } catch (const Damaged& d) {
        throw MatFileError("'" + path.string() + "' is damaged: " + d.what);
    }
}

}  // namespace host
