#pragma once
// Small pieces shared by the file actions and the Trash: an owned file
// descriptor, the system's error texts and path splitting by bytes.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/path.hpp"

namespace quill::platform::detail {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

inline std::string errno_text(int code) { return std::system_category().message(code != 0 ? code : EIO); }

// The folder a system call reaches the path's item through ("." when there
// is none, "/" at the root).
inline std::string folder_of(std::string_view path) { return std::string(quill::folder_of(path)); }

// The last component (trailing separators ignored).
inline std::string name_of(std::string_view path) { return std::string(quill::name(path)); }

// An empty folder leaves the name relative, where base/path's join would
// start it at "/": these paths go to calls relative to the working folder.
inline std::string join_path(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : quill::join(folder, name);
}

// Writes all of `bytes`; false with errno set when the system refuses.
inline bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace quill::platform::detail
