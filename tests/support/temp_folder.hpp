#pragma once
// A fresh folder under the system's temporary folder, removed with
// everything in it at the end of the test; unique across parallel tests.
#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace quill::testing {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "quill-test") {
        static std::atomic<int> counter{0};
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string str() const { return path_.string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quill::testing
