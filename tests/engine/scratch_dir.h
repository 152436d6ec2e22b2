// A temporary folder for the files a test needs, removed with the object.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace engine::testing_support {

// Creates a folder under the system temp directory and removes it with everything in it when the
// object is destroyed. Copying is deleted, so only one object owns and removes a given folder.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Outside a running test the folder is named after "suite" instead.
        std::string test = info != nullptr ? info->name() : "suite";
        std::replace(test.begin(), test.end(), '/', '-');  // parameterised names
        path_ = std::filesystem::temp_directory_path() /
                ("pw-" + tag + "-" + std::to_string(::getpid()) + "-" + test);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::string write(const std::string& name, const std::string& text) const {
        const auto file = (path_ / name).string();
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // A file of count values, one a line.
    std::string values(const std::string& name, std::size_t count) const {
        std::string text;
        text.reserve(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            // Alternates 1, 0, 1, 0, starting with 1 at the first line.
            text += (i % 2 == 0) ? "1\n" : "0\n";
        }
        return write(name, text);
    }

  private:
    std::filesystem::path path_;
};

}  // namespace engine::testing_support
