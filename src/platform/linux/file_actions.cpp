// The rename check, the rename inside a folder and the SHA-256 of a file.
#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "platform/file_ops.hpp"

namespace quill::platform {
namespace {

// Plain blanks come off both ends first, then the listed Unicode spaces. Blanks inside the name
// stay, and a name made of spaces and tabs alone comes back empty, which checked_new_name turns
// away.
std::string trim_space(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    // Unicode white space that UTF-8 spells in several bytes.
    for (std::string_view w : {"\u00a0", "\u3000", "\u2002", "\u2003", "\u2009", "\u202f"}) {
        while (s.starts_with(w)) s.remove_prefix(w.size());
        while (s.ends_with(w)) s.remove_suffix(w.size());
    }
    return std::string(s);
}

// Closes its descriptor when it goes out of scope; -1 means there is none. Keep it as a local and
// don't copy it: two copies would close the same number twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string rename_error_text(const Error& error) { return fmt::format("Couldn't rename: {}", error.message); }

// Looks at the text only and gives back the trimmed name, which is the one to use from here on.
// Trimming comes first, so " .. " is turned away just as ".." is.
Result<std::string> checked_new_name(const std::string& new_name) {
    std::string name = trim_space(new_name);
    if (name.empty() || name == "." || name == "..") return fail("Type a name.");
    // A zero byte would end the name early at c_str(): "a", zero, "b" would reach the system as
    // "a".
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return fail("A name can't contain /");
    return name;
}

namespace {

// The item's path without trailing slashes and the path it would have with
// the name; nothing for a drive.
std::optional<std::pair<std::string, std::string>> renamed_paths(const std::string& path, const std::string& name) {
    // For "/a/b//" and the name "c" this gives "/a/b" and "/a/c". The size test keeps "/" from
    // being trimmed to nothing.
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    if (p == "/" || slash == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(p), std::string(p.substr(0, slash + 1)) + name};
}

// Another spelling of the same item (a file system that ignores case).
bool same_item(const std::string& old, const std::string& target) {
    // lstat compares links as themselves, not what they point to. An unchanged path doesn't count
    // as another spelling, so rename_clash reports it as taken.
    struct stat a {}, b {};
    return ::lstat(old.c_str(), &a) == 0 && ::lstat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino && old != target;
}

std::string taken_text(const std::string& name) {
    return fmt::format("There's already something called {} here.", utf8_lossy(name));
}

}  // namespace

// Gives nothing both for a free name and for a path that can't be renamed, so check_new_name asks
// renamed_paths itself first.
std::optional<std::string> rename_clash(const std::string& path, const std::string& name) {
    const auto paths = renamed_paths(path, name);
    if (!paths) return std::nullopt;
    struct stat b {};
    if (!same_item(paths->first, paths->second) && ::lstat(paths->second.c_str(), &b) == 0) return taken_text(name);
    return std::nullopt;
}

Result<std::string> check_new_name(const std::string& path, const std::string& new_name) {
    auto checked = checked_new_name(new_name);
    if (!checked) return std::unexpected(checked.error());
    const std::string& name = *checked;
    const auto paths = renamed_paths(path, name);
    if (!paths) return fail("Can't rename a drive.");
    const auto& [old, target] = *paths;
    if (auto clash = rename_clash(path, name)) return fail(*clash);
    // Going from "readme" to "README" where case is ignored, the no-replace rename would find the
    // item itself in the way, so that case takes the plain one. Otherwise RENAME_NOREPLACE covers
    // the moment between the clash check and the rename.
    const int rc = same_item(old, target) ? ::rename(old.c_str(), target.c_str())
                                          : ::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        if (errno == EEXIST) return fail(taken_text(name));
        return fail(rename_error_text(Error(std::strerror(errno))));
    }
    return target;
}

// Gives true when renamed, false when `to` is taken, and an error for the rest. Both names are
// looked up in one open folder, so moving that folder meanwhile doesn't matter.
Result<bool> rename_in_folder(const std::string& folder, const std::string& from, const std::string& to) {
    if (from.find('/') != std::string::npos || to.find('/') != std::string::npos) return fail("A name can't contain /");
    Fd dir{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return fail(rename_error_text(Error(std::strerror(errno))));
    if (::renameat2(dir.fd, from.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    return fail(rename_error_text(Error(std::strerror(errno))));
}

// Each byte gives two digits, high half first: 0xAF gives 10 and 15, so "af". The loop variable is
// unsigned because a negative char would index before the table.
std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// `counter` grows by the bytes read and is not set back, so after a failure or a stop it still
// holds the part that was read.
Result<std::string> sha256_file(const std::string& path, std::atomic<std::uint64_t>& counter, const std::atomic<bool>& stop) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the check below then
    // refuses it.
    Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return fail(fmt::format("Couldn't read {}: {}", utf8_lossy(path), std::strerror(errno)));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(fmt::format("{} isn't a regular file; not hashed", utf8_lossy(path)));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return fail("The SHA-256 digest couldn't start.");
    // Small enough to stay in the processor's cache between the read and the
    // digest (a megabyte made every byte pass through memory twice).
    std::vector<char> buffer(64 << 10);
    for (;;) {
        // Asked before each read of at most 64 KiB, and again after an interrupted one.
        if (stop.load()) return fail("cancelled");
        const ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("Couldn't read {}: {}", utf8_lossy(path), std::strerror(errno)));
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
        counter.fetch_add(static_cast<std::uint64_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace quill::platform
