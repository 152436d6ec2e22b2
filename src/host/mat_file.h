// MAT-files (Level 5, the host environment's documented data file format):
// reading a file into a structure of its variables and writing named values,
// through matio.
//
// Text: a char array holds 8-bit characters. A one-row text that is valid
// UTF-8 is written as the UTF-16 characters it encodes and read back as UTF-8,
// so non-ASCII path names survive; other char arrays are written byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_services.h"
#include "value/value.h"

namespace host {

class MatFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads every variable of a MAT-file into a 1x1 structure with one field per
// variable, in file order. Variables of classes the value model does not hold
// (sparse, function handles, objects) are skipped. Only a regular file is
// read, opened once. Throws MatFileError (or std::runtime_error when the file
// cannot be opened) with a message naming the file.
Value readMatFile(const std::filesystem::path& path);

// Reads only the named variables of a MAT-file (those it holds, in file
// order): the others are skipped without reading or inflating their data. A
// named variable of more than maxBytes bytes is refused.
Value readMatVariables(const std::filesystem::path& path, const std::vector<std::string>& names,
                       std::uint64_t maxBytes);

// Writes the fields of a 1x1 structure as the variables of a new MAT-file,
// in field order, replacing `path` only once the whole file is written.
void writeMatFile(const std::filesystem::path& path, const Value& variables);

// A MAT-file written variable by variable. Values go through matio; large
// double arrays can be streamed in pieces without building them in memory
// (writeDoubleArray), after every value written with write(). Nothing replaces
// the target until commit(); an abandoned writer leaves the old file as it was.
class MatFileWriter {
  public:
    explicit MatFileWriter(const std::filesystem::path& path);
    ~MatFileWriter();
    MatFileWriter(const MatFileWriter&) = delete;
    MatFileWriter& operator=(const MatFileWriter&) = delete;

    void write(std::string_view name, const Value& value);

    // Fills `out` with the elements first .. first + out.size() - 1 (in
    // column-major order) of the real part (imaginary == false) or of the
    // imaginary part.
    using DoubleSource =
        std::function<void(bool imaginary, std::size_t first, std::span<double> out)>;
    // A double array of the given dimensions whose elements come from `source`.
    void writeDoubleArray(std::string_view name, const Value::Dims& dims, bool complex,
                          const DoubleSource& source);

    void commit();

  private:
    void finishMatio();  // closes matio's handle and checks what it wrote

    struct Matio;
    std::unique_ptr<Matio> matio_;
    AtomicFile file_;
    std::vector<std::pair<std::string, Value>> written_;
};

// True when `name` can name a MAT-file variable or structure field: a letter,
// then letters, digits or underscores, at most 63 characters.
bool isValidMatName(std::string_view name);

}  // namespace host
