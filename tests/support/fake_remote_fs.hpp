#pragma once
// A server backend for tests: the remote file-system interface over a real
// local folder (server path "/a" is <root>/a), with scripted failures and
// a liveness switch, and a connector that counts the connections it opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill::testing {

// The running test's name in lower case, for server names of its own: the
// process-wide connection table and caches outlive single tests.
inline std::string test_host() {
    return lower(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class FakeRemoteFs final : public RemoteFs {
public:
    explicit FakeRemoteFs(std::string root) : root_(std::move(root)) {}

    // The next call of `op` ("stat", "list", "upload", …) fails with the
    // error; with `drop` the connection is dead from then on.
    void fail_next(const std::string& op, RemoteError error, bool drop = false) {
        std::lock_guard g(lock_);
        scripted_[op].push_back({std::move(error), drop});
    }
    // Every listing of this server path fails with permission denied.
    void refuse_listing(const std::string& path) {
        std::lock_guard g(lock_);
        refused_.push_back(path);
    }
    int calls(const std::string& op) {
        std::lock_guard g(lock_);
        return counts_[op];
    }
    std::atomic<bool> alive{true};
    // Run inside list after the folder was read (a change during a listing).
    std::function<void()> during_list;
    // Entries a real folder can't hold ("." and "..", names with "/").
    std::vector<RemoteEntry> extra_entries;
    // A folder name that stands for the folder it is in: every component of
    // this name is dropped before the local folder is read, so a folder
    // holding one lists itself inside itself for ever, as a hostile server can.
    std::string endless;
    // Bytes a download sends beyond the file's end.
    std::size_t oversend = 0;
    std::string start = "/";
    std::size_t chunk = 4096;
    // The next upload or download breaks off once its file holds this many
    // bytes: the connection resets and is dead from then on (-1: never).
    std::atomic<std::int64_t> cut_at{-1};
    // Refuses to continue a file at an offset, as some servers do.
    std::atomic<bool> no_resume{false};
    // Run before each chunk of an upload or download is moved.
    std::function<void()> before_chunk;
    // The served folder as a disk of this many bytes: an upload stops where
    // its files would go past it, failing as an SFTP server does on a full
    // disk (a bare "Failure"), with what fitted written.
    std::atomic<std::int64_t> disk_size{-1};
    // Whether free_space tells the disk's room, as servers that can do.
    std::atomic<bool> tells_free_space{true};
    // Run as a make_folder of the path begins: another client acting at
    // that moment.
    std::function<void(const std::string& path)> before_make_folder;
    // Every rename asked for, in order, as (from, to).
    std::vector<std::pair<std::string, std::string>> renames() {
        std::lock_guard g(lock_);
        return renames_;
    }

    RemoteResult<RemoteMeta> stat(const std::string& path) override {
        if (auto e = scripted("stat")) return std::unexpected(*e);
        return meta_of(local(path));
    }
    RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) override {
        if (auto e = scripted("list")) return std::unexpected(*e);
        {
            std::lock_guard g(lock_);
            for (const auto& r : refused_)
                if (r == folder) return remote_fail(RemoteErrorKind::PermissionDenied, "Permission denied");
        }
        DIR* d = ::opendir(local(folder).c_str());
        if (!d) return sys_error();
        std::vector<RemoteEntry> out;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            auto meta = meta_of(local(folder) + "/" + name);
            if (meta) out.push_back({name, *meta});
        }
        ::closedir(d);
        out.insert(out.end(), extra_entries.begin(), extra_entries.end());
        if (during_list) during_list();
        return out;
    }
    RemoteResult<void> make_folder(const std::string& path) override {
        if (before_make_folder) before_make_folder(path);
        if (auto e = scripted("make_folder")) return std::unexpected(*e);
        return check(::mkdir(local(path).c_str(), 0755));
    }
    RemoteResult<void> remove_folder(const std::string& path) override {
        if (auto e = scripted("remove_folder")) return std::unexpected(*e);
        return check(::rmdir(local(path).c_str()));
    }
    RemoteResult<void> remove_file(const std::string& path) override {
        if (auto e = scripted("remove_file")) return std::unexpected(*e);
        return check(::unlink(local(path).c_str()));
    }
    RemoteResult<void> rename(const std::string& from, const std::string& to) override {
        if (auto e = scripted("rename")) return std::unexpected(*e);
        {
            std::lock_guard g(lock_);
            renames_.emplace_back(from, to);
        }
        return check(::rename(local(from).c_str(), local(to).c_str()));
    }
    RemoteResult<void> download(const std::string& path, ByteSink& sink, const ProgressFn& progress) override {
        return download_from_impl("download", path, 0, sink, progress);
    }
    RemoteResult<void> upload(const std::string& path, ByteSource& source, std::uint64_t length,
                              const ProgressFn& progress) override {
        return upload_from_impl("upload", path, 0, source, length, progress);
    }
    RemoteResult<void> download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                     const ProgressFn& progress) override {
        return download_from_impl("download_from", path, offset, sink, progress);
    }
    RemoteResult<void> upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                   std::uint64_t length, const ProgressFn& progress) override {
        return upload_from_impl("upload_from", path, offset, source, length, progress);
    }
    UploadOpening open_for_upload(const std::string& destination, const std::string& part) override {
        if (auto e = scripted("open_for_upload")) return UploadOpening{std::unexpected(*e), std::unexpected(*e), nullptr};
        return RemoteFs::open_for_upload(destination, part);
    }
    RemoteResult<RemoteMeta> upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                               std::uint64_t length, const ProgressFn& progress,
                                               std::optional<std::uint32_t> mode, std::int64_t time,
                                               std::unique_ptr<OpenedUpload> opened) override {
        if (auto e = scripted("upload_and_settle")) return std::unexpected(*e);
        return RemoteFs::upload_and_settle(path, offset, source, length, progress, mode, time, std::move(opened));
    }
    RemoteResult<void> set_permissions(const std::string& path, std::uint32_t mode) override {
        if (auto e = scripted("set_permissions")) return std::unexpected(*e);
        return check(::chmod(local(path).c_str(), mode));
    }
    RemoteResult<std::string> read_link(const std::string& path) override {
        if (auto e = scripted("read_link")) return std::unexpected(*e);
        char buf[4096];
        const ssize_t n = ::readlink(local(path).c_str(), buf, sizeof buf);
        if (n < 0) return sys_error();
        return std::string(buf, static_cast<std::size_t>(n));
    }
    RemoteResult<void> set_modified(const std::string& path, std::int64_t time) override {
        if (auto e = scripted("set_modified")) return std::unexpected(*e);
        timespec times[2] = {{time, 0}, {time, 0}};
        return check(::utimensat(AT_FDCWD, local(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
    }
    RemoteResult<std::string> start_folder() override {
        if (auto e = scripted("start_folder")) return std::unexpected(*e);
        return start;
    }
    std::optional<RemoteSpace> free_space(const std::string& path) override {
        if (scripted("free_space")) return std::nullopt;
        if (disk_size < 0 || !tells_free_space || ::access(local(path).c_str(), F_OK) != 0) return std::nullopt;
        return RemoteSpace{static_cast<std::uint64_t>(disk_size.load()), disk_left()};
    }
    bool is_alive() override { return alive.load(); }

private:
    struct Scripted {
        RemoteError error;
        bool drop = false;
    };

    std::string local(const std::string& path) const {
        if (endless.empty()) return root_ + path;
        std::string kept;
        for (std::size_t at = 0; at < path.size();) {
            const std::size_t slash = std::min(path.find('/', at), path.size());
            const std::string part = path.substr(at, slash - at);
            if (!part.empty() && part != endless) kept += "/" + part;
            at = slash + 1;
        }
        return root_ + (kept.empty() ? "/" : kept);
    }

    std::optional<RemoteError> scripted(const std::string& op) {
        std::lock_guard g(lock_);
        ++counts_[op];
        auto& queue = scripted_[op];
        if (queue.empty()) return std::nullopt;
        Scripted s = queue.front();
        queue.pop_front();
        if (s.drop) alive = false;
        return s.error;
    }
    static std::unexpected<RemoteError> sys_error() {
        const int e = errno;
        return std::unexpected(error_from_text(std::strerror(e)));
    }
    static RemoteResult<void> check(int rc) {
        if (rc != 0) return sys_error();
        return {};
    }
    static RemoteResult<RemoteMeta> meta_of(const std::string& local) {
        struct stat st {};
        if (::lstat(local.c_str(), &st) != 0) return sys_error();
        RemoteMeta m;
        m.permissions = st.st_mode & 07777;
        m.uid = st.st_uid;
        m.gid = st.st_gid;
        m.modified = st.st_mtim.tv_sec;
        m.is_link = S_ISLNK(st.st_mode);
        if (m.is_link) {
            struct stat target {};
            m.is_dir = ::stat(local.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        } else {
            m.is_dir = S_ISDIR(st.st_mode);
            if (!m.is_dir) m.size = static_cast<std::uint64_t>(st.st_size);
        }
        return m;
    }
    RemoteResult<void> download_from_impl(const char* op, const std::string& path, std::uint64_t offset,
                                          ByteSink& sink, const ProgressFn& progress) {
        if (auto e = scripted(op)) return std::unexpected(*e);
        if (offset > 0 && no_resume) return remote_fail(RemoteErrorKind::Unsupported, "can't continue a file");
        const int fd = ::open(local(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return sys_error();
        std::vector<std::byte> buf(chunk);
        std::size_t extra = oversend;
        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
        std::uint64_t at = offset;
        for (;;) {
            if (before_chunk) before_chunk();
            if (auto cut = cut_here(at)) {
                ::close(fd);
                return std::unexpected(*cut);
            }
            ssize_t n = ::read(fd, buf.data(), std::min<std::size_t>(buf.size(), room(at)));
            if (n < 0) {
                ::close(fd);
                return sys_error();
            }
            if (n == 0 && extra > 0) {
                n = static_cast<ssize_t>(std::min(extra, buf.size()));
                extra -= static_cast<std::size_t>(n);
            }
            if (n == 0) break;
            at += static_cast<std::uint64_t>(n);
            if (auto w = sink.write(std::span(buf.data(), static_cast<std::size_t>(n))); !w) {
                ::close(fd);
                return w;
            }
            if (!progress(static_cast<std::uint64_t>(n))) {
                ::close(fd);
                return remote_fail(RemoteErrorKind::Interrupted, "stopped");
            }
        }
        ::close(fd);
        return {};
    }
    RemoteResult<void> upload_from_impl(const char* op, const std::string& path, std::uint64_t offset,
                                        ByteSource& source, std::uint64_t, const ProgressFn& progress) {
        if (auto e = scripted(op)) return std::unexpected(*e);
        if (offset > 0 && no_resume) return remote_fail(RemoteErrorKind::Unsupported, "can't continue a file");
        const int fd = ::open(local(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return sys_error();
        if (::ftruncate(fd, static_cast<off_t>(offset)) != 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            ::close(fd);
            return sys_error();
        }
        std::vector<std::byte> buf(chunk);
        std::uint64_t at = offset;
        for (;;) {
            if (before_chunk) before_chunk();
            if (auto cut = cut_here(at)) {
                ::close(fd);
                return std::unexpected(*cut);
            }
            auto n = source.read(std::span(buf.data(), std::min<std::size_t>(buf.size(), room(at))));
            if (!n) {
                ::close(fd);
                return std::unexpected(n.error());
            }
            if (*n == 0) break;
            const std::size_t fits = disk_room(*n);
            if (::write(fd, buf.data(), fits) != static_cast<ssize_t>(fits)) {
                ::close(fd);
                return sys_error();
            }
            if (fits < *n) {
                ::close(fd);
                return remote_fail(RemoteErrorKind::Other, "Failure");
            }
            at += *n;
            if (!progress(*n)) {
                ::close(fd);
                return remote_fail(RemoteErrorKind::Interrupted, "stopped");
            }
        }
        ::close(fd);
        return {};
    }

    // The reset of a cut transfer once its file holds the cut's bytes.
    std::optional<RemoteError> cut_here(std::uint64_t at) {
        const std::int64_t cut = cut_at.load();
        if (cut < 0 || at < static_cast<std::uint64_t>(cut)) return std::nullopt;
        cut_at = -1;
        alive = false;
        return RemoteError{RemoteErrorKind::ConnectionReset, "Connection reset by peer"};
    }
    // The disk's size less the bytes of the files in the served folder.
    std::uint64_t disk_left() const {
        std::uint64_t used = 0;
        std::error_code e;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, e))
            if (entry.is_regular_file(e)) used += entry.file_size(e);
        const auto size = static_cast<std::uint64_t>(disk_size.load());
        return size - std::min(size, used);
    }
    // How many of `n` bytes the disk still takes.
    std::size_t disk_room(std::size_t n) const {
        if (disk_size < 0) return n;
        return static_cast<std::size_t>(std::min<std::uint64_t>(n, disk_left()));
    }
    // How much may move before the cut.
    std::size_t room(std::uint64_t at) const {
        const std::int64_t cut = cut_at.load();
        if (cut < 0) return SIZE_MAX;
        return static_cast<std::size_t>(static_cast<std::uint64_t>(cut) - std::min<std::uint64_t>(at, cut));
    }

    std::string root_;
    std::vector<std::pair<std::string, std::string>> renames_;
    std::mutex lock_;
    std::map<std::string, std::deque<Scripted>> scripted_;
    std::map<std::string, int> counts_;
    std::vector<std::string> refused_;
};

// A server whose connections all serve one folder: installed as the
// connector of a kind, it counts connects and keeps every connection it
// made so tests can script or kill them.
struct FakeServer {
    std::string root;
    std::mutex lock;
    std::vector<std::shared_ptr<FakeRemoteFs>> connections;
    std::deque<RemoteError> refusals;  // connects that fail, in order
    std::function<void()> while_connecting;
    std::function<void(FakeRemoteFs&)> on_new;  // scripts each new connection

    explicit FakeServer(std::string folder) : root(std::move(folder)) {}

    int connects() {
        std::lock_guard g(lock);
        return static_cast<int>(connections.size());
    }
    std::shared_ptr<FakeRemoteFs> last() {
        std::lock_guard g(lock);
        return connections.empty() ? nullptr : connections.back();
    }
    void install(RemoteKind kind) {
        set_connector(kind, [this](const ServerPath&, const std::optional<std::string>&)
                                -> RemoteResult<std::shared_ptr<RemoteFs>> {
            if (while_connecting) while_connecting();
            std::lock_guard g(lock);
            if (!refusals.empty()) {
                RemoteError e = refusals.front();
                refusals.pop_front();
                return std::unexpected(e);
            }
            auto fs = std::make_shared<FakeRemoteFs>(root);
            if (on_new) on_new(*fs);
            connections.push_back(fs);
            return std::shared_ptr<RemoteFs>(fs);
        });
    }
};

// The contract every backend keeps, for each backend's own tests: `stat`
// never follows a link, so deleting a tree that holds a link to a folder
// removes the link and leaves the folder it leads to whole. `served` is
// the local folder the backend serves as `server_folder`.
inline void expect_remove_tree_keeps_link_targets(RemoteFs& fs, const std::filesystem::path& served,
                                                  const std::string& server_folder) {
    namespace stdfs = std::filesystem;
    stdfs::create_directories(served / "keep");
    std::ofstream(served / "keep" / "precious.txt") << "12345";
    stdfs::create_directories(served / "gone" / "sub");
    std::ofstream(served / "gone" / "sub" / "a.txt") << "abc";
    stdfs::create_directory_symlink(served / "keep", served / "gone" / "link");
    stdfs::create_directory_symlink(served / "keep", served / "toplink");
    const std::string base = server_folder.ends_with('/') ? server_folder : server_folder + "/";

    auto link = fs.stat(base + "toplink");
    ASSERT_TRUE(link) << link.error().text;
    EXPECT_TRUE(link->is_link);
    ASSERT_TRUE(remove_tree(fs, base + "toplink"));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(served / "toplink")));
    ASSERT_TRUE(remove_tree(fs, base + "gone"));
    EXPECT_FALSE(stdfs::exists(served / "gone"));
    EXPECT_TRUE(stdfs::exists(served / "keep" / "precious.txt"));
}

}  // namespace quill::testing
