/*
 * Creates a uniquely named folder in the system temporary folder with mkdtemp, writes and lists
 * files in it, and deletes it with everything inside when the object is destroyed. write and
 * values both go through writeText; readText and writeText open files in binary mode, so "\n" and
 * "\r\n" pass through unchanged.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pw_test {

TempDir::TempDir(std::string_view tag) {
    std::string name =
        (std::filesystem::temp_directory_path() / ("pw-" + std::string(tag) + "-XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so after success name holds the
    // path of the folder it created.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    }
    path_ = name;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
    const std::string path = file(name);
    writeText(path, text);
    return path;
}

std::string TempDir::values(const std::string& name, std::size_t count) const {
    std::string text;
    // Each value takes two characters; count 3 gives "1\n0\n1\n".
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += (i % 2 == 0) ? "1\n" : "0\n";
    }
    return write(name, text);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
        out.push_back(e.path().filename().string());
    }
    return out;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace pw_test
