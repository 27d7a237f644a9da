/*
 * Runs the real client code against a server whose answers a test controls, without a network or a
 * second process. A test sets the knobs and fills the tree, then calls `session` or `backend`,
 * which starts the server thread. There `run` cuts the byte stream into packets, `handle` decodes
 * and logs them and offers them to `intercept`, and `answer` replies from the tree. The log and
 * the outgoing bytes have a lock each because the test's thread uses them too; the knobs and the
 * tree have none.
 */
#pragma once
// A scripted SFTP server for wire tests: the client's session on one end
// of a socket pair, a thread on the other that answers from an in-memory
// file tree, with knobs for the faults a real server may show, and a log
// of every request it received.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fsys/sftp/client.hpp"
#include "fsys/sftp/sftp_fs.hpp"
#include "fsys/sftp/wire.hpp"

namespace quill::testing {

// A session's bytes over a socket.
class FdStream final : public sftp::Stream {
public:
    // Takes over the descriptor, which the destructor closes.
    explicit FdStream(int fd) : fd_(fd) {}
    ~FdStream() override { ::close(fd_); }
    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            // One call may take just part of the bytes, hence the loop. Without MSG_NOSIGNAL,
            // sending to a closed peer would raise SIGPIPE and end the test program.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A positive result is a byte count, 0 means nothing has come yet and -1 means the stream is
    // over. `recv` itself reports a closed peer as 0, so that case has to be turned into -1.
    long receive_now(std::span<char> buffer) override {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) return n;
        if (n == 0) return -1;
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    }
    // Returns when bytes arrive, when `wake` becomes readable or when the limit passes, without
    // saying which. A negative `wake` is left out of the poll.
    void wait_readable(std::chrono::milliseconds limit, int wake) override {
        pollfd p[2]{{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
        ::poll(p, wake >= 0 ? 2 : 1, static_cast<int>(limit.count()));
    }

private:
    int fd_;
};

// `path` is the body's first string and `data` the second, whatever they mean for the type: for
// READ, WRITE, READDIR and CLOSE `path` holds the handle, and for RENAME `data` holds the new
// path.
struct Request {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string body;  // after the id
    // Fields read back for checks.
    std::string path;
    std::uint32_t flags = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    sftp::FileAttrs attrs;
    std::string data;
    int flushes_before = 0;  // held answers released before this request came
};

struct ServerFile {
    std::string bytes;
    // Includes the file type bits, here those of a regular file. It is ignored when `link_to` is
    // set.
    std::uint32_t mode = 0100644;
    std::string link_to;  // a symbolic link when set
};

// One object serves one connection, so `session` may be called once: a second call would assign
// over a running thread, which terminates the program, and hand out the same descriptor twice.
class ScriptedServer {
public:
    // Knobs, set before `start`.
    std::vector<std::pair<std::string, std::string>> extensions{{"limits@openssh.com", "1"}};
    // What the server answers is separate from what it offers in `extensions`, so it can offer
    // limits and then fail the request.
    std::optional<sftp::ServerLimits> limits = sftp::ServerLimits{};
    bool limits_fail = false;
    // The statvfs@openssh.com answer (the extension is offered only when
    // listed in `extensions`); none answers with a failure status.
    std::optional<sftp::FsStats> file_system;
    bool send_version = true;
    std::uint32_t read_cap = 0;          // most bytes one READ answer carries (0 = as asked)
    // With 3, the answers to READs 1, 2, 3 go out as 3, 2, 1. An incomplete group is released when
    // the client goes quiet or sends CLOSE.
    int reverse_reads = 0;               // answer READs in reversed groups of this many
    // With 250 names the answers carry 100, 100 and 50, and the next one is end of file.
    int readdir_batch = 100;             // names per READDIR answer
    int fail_readdir_on = 0;             // this READDIR (1 = first) fails with a failure status
    int fail_write_on = 0;               // this WRITE (1 = first) fails
    bool empty_names_for_realpath = false;
    bool silent = false;                 // answers nothing after VERSION
    // Runs on the server thread once the request is logged. After returning true it is responsible
    // for any reply, through `reply_status` or `send_raw`.
    std::function<bool(const Request&, ScriptedServer&)> intercept;  // true: handled

    std::map<std::string, ServerFile> files;  // by path; folders have mode 040755
    // Folders aren't derived from the paths in `files`: a file's parent must be entered here
    // before it can be opened and listed.
    std::set<std::string> folders{"/"};

    ScriptedServer() {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        client_fd_ = pair[0];
        server_fd_ = pair[1];
    }
    ~ScriptedServer() {
        // The order matters: the shutdown wakes the thread from its poll, the join waits until it
        // has left, and then the descriptor can be closed. Closed earlier, its number could be
        // reused while the thread still polls it.
        stop_ = true;
        ::shutdown(server_fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(server_fd_);
    }

    // The client's session, started (VERSION read) unless told otherwise.
    std::shared_ptr<sftp::Session> session(sftp::SessionSettings settings = {}, bool start_it = true) {
        // The thread must run before `start`, which waits for the VERSION packet that the thread
        // sends.
        thread_ = std::thread([this] { run(); });
        auto s = std::make_shared<sftp::Session>(std::make_shared<sftp::Link>(), std::make_unique<FdStream>(client_fd_),
                                                 settings);
        if (start_it) {
            auto started = s->start();
            if (!started) throw std::runtime_error(started.error().wording());
        }
        return s;
    }
    // A backend over a main session (with limits asked when offered) and
    // optionally a listing session from a second server.
    std::shared_ptr<SftpFs> backend(ScriptedServer* listing = nullptr) {
        // A failed limits request is ignored, so a backend can be had from a server that refuses
        // it. The listing session needs a second server because this one's connection is already
        // taken.
        auto main = session();
        if (main->extensions().limits) (void)main->ask_limits();
        std::shared_ptr<sftp::Session> second = listing ? listing->session() : nullptr;
        return std::make_shared<SftpFs>(main, second, nullptr, nullptr);
    }

    // Returns a copy, since the server thread may append to the log at any moment.
    std::vector<Request> requests() {
        std::lock_guard guard(lock_);
        return log_;
    }
    std::vector<Request> requests_of(std::uint8_t type) {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.type == type) out.push_back(r);
        return out;
    }
    // The lock keeps a packet whole when a test and the server thread send at the same time. If
    // the client has gone, the rest is dropped silently.
    void send_raw(const std::string& bytes) {
        std::lock_guard guard(write_lock_);
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left) {
            const ssize_t n = ::send(server_fd_, p, left, MSG_NOSIGNAL);
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // Shuts the socket down but leaves the descriptor open, as the server thread still uses it;
    // its next `recv` gives 0 and `run` ends.
    void close_connection() { ::shutdown(server_fd_, SHUT_RDWR); }

    static std::string status(std::uint32_t id, std::uint32_t code, const std::string& msg = "") {
        return std::move(sftp::PacketWriter(sftp::Status).u32(id).u32(code).str(msg).str("en")).finish();
    }
    void reply_status(std::uint32_t id, std::uint32_t code, const std::string& msg = "") { send_raw(status(id, code, msg)); }

private:
    static sftp::FileAttrs attrs_of(const ServerFile& f) {
        sftp::FileAttrs a;
        a.size = f.bytes.size();
        a.permissions = f.link_to.empty() ? f.mode : 0120777;
        a.uid = 1000;
        a.gid = 1000;
        a.atime = a.mtime = 1700000000;
        return a;
    }
    // With `follow`, a link is resolved through its target's path, written in full as in `files`.
    // The depth limit ends a circle such as a to b to a, which then yields a link's own
    // attributes. A dangling link gives nothing when followed but is found when not.
    std::optional<sftp::FileAttrs> lookup(const std::string& path, bool follow, int depth = 0) {
        if (folders.contains(path)) {
            sftp::FileAttrs a;
            a.permissions = 040755;
            a.size = 4096;
            return a;
        }
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        if (follow && !it->second.link_to.empty() && depth < 8) return lookup(it->second.link_to, true, depth + 1);
        return attrs_of(it->second);
    }

    void run() {
        std::string in;
        char buf[65536];
        for (;;) {
            // Held answers go out when the client has gone quiet.
            pollfd p{server_fd_, POLLIN, 0};
            // Twenty milliseconds without input counts as quiet, so a group of held READ answers
            // that never fills up still gets out.
            if (::poll(&p, 1, 20) == 0) {
                flush_reads();
                continue;
            }
            const ssize_t n = ::recv(server_fd_, buf, sizeof buf, 0);
            if (n <= 0 || stop_) return;
            in.append(buf, static_cast<std::size_t>(n));
            // One `recv` may bring several packets or part of one, so whole packets are taken from
            // the front and the rest waits in `in`.
            while (in.size() >= 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(in.data());
                // The length is big-endian and leaves out its own four bytes: 00 00 00 05 means
                // five bytes follow, and nine are erased.
                const std::size_t len = (std::size_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
                if (in.size() < 4 + len) break;
                handle(in.substr(4, len));
                in.erase(0, 4 + len);
            }
        }
    }

    void handle(const std::string& packet) {
        sftp::PacketReader r(packet);
        Request q;
        r.u8(q.type);
        // INIT carries no request id, so it is answered before the id is read, and it doesn't
        // appear in the log.
        if (q.type == sftp::Init) {
            if (!send_version) return;
            sftp::PacketWriter w(sftp::Version);
            w.u32(3);
            for (auto& [name, version] : extensions) w.str(name).str(version);
            send_raw(std::move(w).finish());
            return;
        }
        r.u32(q.id);
        // Skips one byte of type and four of id.
        q.body = packet.substr(5);
        {
            sftp::PacketReader f(q.body);
            switch (q.type) {
            case sftp::Open: f.str(q.path); f.u32(q.flags); f.attrs(q.attrs); break;
            case sftp::Read: f.str(q.path); f.u64(q.offset); f.u32(q.length); break;
            case sftp::Write: f.str(q.path); f.u64(q.offset); f.str(q.data); break;
            case sftp::Setstat:
            case sftp::Mkdir: f.str(q.path); f.attrs(q.attrs); break;
            case sftp::Rename: f.str(q.path); f.str(q.data); break;
            case sftp::Extended: f.str(q.path); f.str(q.data); break;  // the extension's name, its path
            default: f.str(q.path); break;
            }
        }
        q.flushes_before = flushes_;
        {
            std::lock_guard guard(lock_);
            // Logging comes before `intercept`, so requests it handles are recorded too. The lock
            // is released by then, which lets the handler call `requests` without a deadlock.
            log_.push_back(q);
        }
        if (intercept && intercept(q, *this)) return;
        if (silent) return;
        answer(q);
    }

    void answer(const Request& q) {
        using namespace sftp;
        switch (q.type) {
        case Extended: {
            if (q.path == "statvfs@openssh.com") {
                if (!file_system) return reply_status(q.id, StatusFailure, "no statvfs here");
                const FsStats& v = *file_system;
                PacketWriter w(ExtendedReply);
                w.u32(q.id);
                // The client reads these numbers by position, so their order must stay as it is.
                for (std::uint64_t n : {v.block_size, v.fragment_size, v.blocks, v.free_blocks, v.available_blocks,
                                        v.files, v.free_files, v.available_files, v.fs_id, v.flags, v.name_max})
                    w.u64(n);
                return send_raw(std::move(w).finish());
            }
            // An extended request other than statvfs is taken for the limits request, whatever its
            // name.
            if (limits_fail || !limits) return reply_status(q.id, StatusFailure, "no limits here");
            send_raw(std::move(PacketWriter(ExtendedReply).u32(q.id).u64(limits->max_packet).u64(limits->max_read)
                                   .u64(limits->max_write).u64(limits->max_handles)).finish());
            return;
        }
        case Open: {
            const bool exists = files.contains(q.path);
            if (!exists && !(q.flags & OpenCreate)) return reply_status(q.id, StatusNoSuchFile, "No such file");
            // Creates the entry when the file is new; the check above has already turned away a
            // missing file opened without the create flag.
            auto& f = files[q.path];
            if (q.flags & OpenTruncate) f.bytes.clear();
            // A mode sent by the client counts for a new file alone. The regular file bits are
            // added: 0600 becomes 0100600.
            if (!exists && q.attrs.permissions) f.mode = 0100000 | *q.attrs.permissions;
            // A handle is a letter and the path, such as "f/a.txt" for a file or "d/shots" for a
            // folder. The handlers for READ, WRITE and READDIR drop the letter with `substr(1)` to
            // get the path back.
            return new_handle(q.id, "f" + q.path);
        }
        case Opendir: {
            if (!folders.contains(q.path)) {
                if (files.contains(q.path)) return reply_status(q.id, StatusFailure, "Not a directory");
                return reply_status(q.id, StatusNoSuchFile, "No such file");
            }
            // The position belongs to the folder, not to the handle: opening it again starts over,
            // and two open handles would share it.
            listing_[q.path] = 0;
            return new_handle(q.id, "d" + q.path);
        }
        case Readdir: {
            // Counts over all folders, so `fail_readdir_on` can hit the second folder's listing.
            ++readdirs_;
            const std::string folder = q.path.substr(1);
            if (fail_readdir_on && readdirs_ == fail_readdir_on) return reply_status(q.id, StatusFailure, "busy");
            std::vector<std::pair<std::string, FileAttrs>> all;
            // The root already ends in a slash. Names with another slash after the prefix lie
            // deeper and are skipped: "/a" lists "/a/b" but not "/a/b/c".
            const std::string prefix = folder == "/" ? "/" : folder + "/";
            for (auto& d : folders)
                if (d != folder && d.starts_with(prefix) && d.find('/', prefix.size()) == std::string::npos)
                    all.push_back({d.substr(prefix.size()), *lookup(d, false)});
            for (auto& [path, f] : files)
                if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
                    all.push_back({path.substr(prefix.size()), attrs_of(f)});
            // The list is rebuilt for each request and `at` is an index into it, so the folder
            // must not change halfway through a listing.
            std::size_t& at = listing_[folder];
            if (at >= all.size()) return reply_status(q.id, StatusEof, "");
            const std::size_t n = std::min<std::size_t>(readdir_batch, all.size() - at);
            PacketWriter w(Name);
            w.u32(q.id).u32(static_cast<std::uint32_t>(n));
            for (std::size_t i = 0; i < n; ++i) w.str(all[at + i].first).str("").attrs(all[at + i].second);
            at += n;
            return send_raw(std::move(w).finish());
        }
        case Read: {
            const std::string path = q.path.substr(1);
            const std::string& bytes = files[path].bytes;
            std::string reply;
            if (q.offset >= bytes.size()) {
                reply = status(q.id, StatusEof);
            } else {
                // An answer stops at the end of the file: 10 bytes read from offset 8 give at most
                // 2. `read_cap` can shorten it further, and the client has to ask again for the
                // rest.
                std::size_t n = std::min<std::size_t>(q.length, bytes.size() - q.offset);
                if (read_cap) n = std::min<std::size_t>(n, read_cap);
                reply = std::move(PacketWriter(Data).u32(q.id).str(std::string_view(bytes).substr(q.offset, n))).finish();
            }
            if (!reverse_reads) return send_raw(reply);
            held_reads_.push_back(reply);
            if (static_cast<int>(held_reads_.size()) >= reverse_reads) flush_reads();
            return;
        }
        case Write: {
            ++writes_;
            if (fail_write_on && writes_ == fail_write_on) return reply_status(q.id, StatusFailure, "disk full");
            std::string& bytes = files[q.path.substr(1)].bytes;
            // WRITEs may come in any order, so a gap is filled with zero bytes: 3 bytes at offset
            // 6 of a 4-byte file make 9, with two zeros between.
            if (bytes.size() < q.offset + q.data.size()) bytes.resize(q.offset + q.data.size());
            bytes.replace(q.offset, q.data.size(), q.data);
            return reply_status(q.id, StatusOk);
        }
        case Close:
            // Held READ answers go out before the reply to CLOSE, so none is left behind by it.
            flush_reads();
            return reply_status(q.id, StatusOk);
        case Lstat:
        case Stat: {
            // STAT follows links, LSTAT describes the link itself.
            auto a = lookup(q.path, q.type == Stat);
            if (!a) return reply_status(q.id, StatusNoSuchFile, "No such file");
            return send_raw(std::move(PacketWriter(Attrs).u32(q.id).attrs(*a)).finish());
        }
        case Realpath:
        case Readlink: {
            PacketWriter w(Name);
            w.u32(q.id);
            // A NAME answer with a count of zero is well formed but gives the client no path to
            // use. Otherwise REALPATH answers the same folder for any path.
            if (empty_names_for_realpath) w.u32(0);
            else w.u32(1).str(q.type == Realpath ? "/home/u" : files[q.path].link_to).str("").attrs({});
            return send_raw(std::move(w).finish());
        }
        case Rename:
            // An existing target is refused, not replaced, and is checked first, so it decides
            // even when the source is missing too. Folders can't be renamed here.
            if (files.contains(q.data)) return reply_status(q.id, StatusFailure, "File exists");
            if (!files.contains(q.path)) return reply_status(q.id, StatusNoSuchFile, "No such file");
            files[q.data] = files[q.path];
            files.erase(q.path);
            return reply_status(q.id, StatusOk);
        case Mkdir:
            folders.insert(q.path);
            return reply_status(q.id, StatusOk);
        // Other requests, SETSTAT among them, succeed without changing the tree; a test checks
        // them through the log.
        default: return reply_status(q.id, StatusOk);
        }
    }

    // `flushes_` grows only when something was held, so `flushes_before` tells a test whether a
    // request was sent before or after a group of answers was released.
    void flush_reads() {
        // Held answers go out last first: out of order.
        if (!held_reads_.empty()) ++flushes_;
        for (auto it = held_reads_.rbegin(); it != held_reads_.rend(); ++it) send_raw(*it);
        held_reads_.clear();
    }
    void new_handle(std::uint32_t id, const std::string& h) {
        send_raw(std::move(sftp::PacketWriter(sftp::Handle).u32(id).str(h)).finish());
    }

    // The client's end passes to the session's stream, which closes it; the destructor closes the
    // server's end.
    int client_fd_ = -1, server_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // `lock_` guards the log and `write_lock_` the outgoing bytes, so reading the log doesn't wait
    // for a blocked send.
    std::mutex lock_, write_lock_;
    std::vector<Request> log_;
    std::map<std::string, std::size_t> listing_;
    std::vector<std::string> held_reads_;
    // These counters, like the listing positions and the held answers, are touched by the server
    // thread alone and need no lock.
    int readdirs_ = 0, writes_ = 0, flushes_ = 0;
};

}  // namespace quill::testing
