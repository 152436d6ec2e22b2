// A fresh folder for the files one test writes, removed with the object.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pw_test {

class TempDir {
  public:
    // A new folder "pw-<tag>-XXXXXX" in the system's temporary folder.
    explicit TempDir(std::string_view tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes the file `name` in the folder; returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    // A file of `count` values, one a line (1, 0, 1, ...); returns its path.
    std::string values(const std::string& name, std::size_t count) const;

    // Names of the entries of the folder.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace pw_test
