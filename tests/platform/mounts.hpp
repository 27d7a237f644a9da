#pragma once
// Mounts a test makes for itself (a small tmpfs, a bind mount); only root
// may, so the tests that need them skip for anyone else. Each is taken away
// when it goes out of scope: declare it after the folder it lies in.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include "support/skip_or_fail.hpp"

namespace quill::testing {

class ScopedMount {
public:
    // A tmpfs of `size` bytes at `point` (made when missing).
    static std::unique_ptr<ScopedMount> tmpfs(const std::filesystem::path& point, std::size_t size) {
        std::filesystem::create_directories(point);
        const std::string options = "size=" + std::to_string(size);
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
        return std::unique_ptr<ScopedMount>(new ScopedMount(point));
    }
    // `from` seen again at `point` (made when missing).
    static std::unique_ptr<ScopedMount> bind(const std::filesystem::path& from, const std::filesystem::path& point) {
        std::filesystem::create_directories(point);
        if (::mount(from.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
        return std::unique_ptr<ScopedMount>(new ScopedMount(point));
    }
    ~ScopedMount() { ::umount2(point_.c_str(), MNT_DETACH); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

private:
    explicit ScopedMount(std::filesystem::path point) : point_(std::move(point)) {}
    std::filesystem::path point_;
};

inline bool may_mount() { return ::geteuid() == 0; }

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quill::testing

#define QUILL_NEED_MOUNTS()                                             \
    do {                                                                \
        if (!quill::testing::may_mount()) QUILL_SKIP_OR_FAIL() << "needs root to mount"; \
    } while (0)
