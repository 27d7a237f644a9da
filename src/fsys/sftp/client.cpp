#include "fsys/sftp/client.hpp"

#include "fsys/remote/mod/remote_fs.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quill::sftp {
namespace {

// The largest packet accepted from a server: a read answer of the largest
// packet, with room for its header. Anything longer ends the session.
constexpr std::size_t kMaxInbound = 262144 + 1024;
constexpr auto kSlice = std::chrono::milliseconds(20);

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

std::string Failure::wording() const {
    switch (kind) {
    case Kind::Status: return std::string(status_name(code)) + ": " + text;
    case Kind::Io: return "I/O: " + text;
    case Kind::Timeout: return "Timeout";
    case Kind::Limit: return "Limit exceeded: " + text;
    case Kind::UnexpectedPacket: return "Unexpected packet";
    case Kind::Unexpected: return text;
    case Kind::Stopped: return "stopped";
    }
    return text;
}

void Link::note_received() { last_received_ms.store(now_ms()); }

Link::Link() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Link::~Link() {
    if (wake_fd >= 0) ::close(wake_fd);
}

void Link::wake_poller() {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
}

void Link::clear_wake() {
    if (wake_fd < 0) return;
    std::uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
}

Session::Session(std::shared_ptr<Link> link, std::unique_ptr<Stream> stream, SessionSettings settings)
    : link_(std::move(link)), stream_(std::move(stream)), settings_(settings) {
    link_->note_received();
}

Session::~Session() = default;

void Session::set_request_limit(std::chrono::milliseconds limit) {
    std::lock_guard guard(link_->lock);
    settings_.request_limit = limit;
}

std::optional<Failure> Session::broken() const {
    std::lock_guard guard(link_->lock);
    return broken_;
}

void Session::break_off(Failure why) {
    std::lock_guard guard(link_->lock);
    if (!broken_) broken_ = std::move(why);
    dead_ = true;
    link_->woken.notify_all();
}

std::uint32_t Session::read_size() const {
    std::uint64_t packet = settings_.max_packet;
    if (limits_.max_packet) packet = std::min<std::uint64_t>(packet, limits_.max_packet);
    std::uint64_t n = packet > 13 ? packet - 13 : 1;
    if (limits_.max_read) n = std::min(n, limits_.max_read);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

std::uint32_t Session::write_size(std::size_t handle_length) const {
    std::uint64_t packet = settings_.max_packet;
    if (limits_.max_packet) packet = std::min<std::uint64_t>(packet, limits_.max_packet);
    const std::uint64_t overhead = 25 + handle_length;
    std::uint64_t n = std::min<std::uint64_t>(settings_.max_write_packet, packet);
    n = n > overhead ? n - overhead : 1;
    if (limits_.max_write) n = std::min(n, limits_.max_write);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

Outcome<std::uint32_t> Session::send_locked(std::string&& packet) {
    if (broken_) return std::unexpected(*broken_);
    if (!stream_->send(packet)) {
        broken_ = Failure::of(Failure::Kind::Io, "the connection closed");
        dead_ = true;
        link_->ended = true;
        link_->woken.notify_all();
        return std::unexpected(*broken_);
    }
    sent_since_wait_ = true;
    return 0u;
}

void Session::send_probe() {
    std::lock_guard guard(link_->lock);
    const std::uint32_t id = next_id_++;
    PacketWriter w(Realpath);
    w.u32(id).str(".");
    if (send_locked(std::move(w).finish())) abandoned_.insert(id);
}

void Session::deliver_locked(std::string_view body) {
    auto reply = decode_reply(body);
    if (!reply) {
        broken_ = Failure::of(Failure::Kind::Unexpected, "a damaged packet (" + reply.error() + ")");
        dead_ = true;
        return;
    }
    if (reply->type == Version) {
        if (!awaiting_version_) {
            broken_ = Failure::of(Failure::Kind::UnexpectedPacket);
            dead_ = true;
            return;
        }
        awaiting_version_ = false;
        version_ = std::move(*reply);
        return;
    }
    if (awaiting_version_) {
        broken_ = Failure::of(Failure::Kind::UnexpectedPacket);
        dead_ = true;
        return;
    }
    if (auto it = pending_.find(reply->id); it != pending_.end()) {
        if (!it->second) it->second = std::move(*reply);
        return;
    }
    if (abandoned_.erase(reply->id)) return;
    // An answer to nothing we asked: the server can't be followed any more.
    broken_ = Failure::of(Failure::Kind::UnexpectedPacket);
    dead_ = true;
}

void Session::drain_locked() {
    if (broken_) return;
    char chunk[65536];
    bool got = false;
    for (;;) {
        const long n = stream_->receive_now(std::span<char>(chunk, sizeof chunk));
        if (n < 0) {
            broken_ = Failure::of(Failure::Kind::Io, "the connection closed");
            dead_ = true;
            link_->ended = true;
            break;
        }
        if (n == 0) break;
        got = true;
        inbound_.append(chunk, static_cast<std::size_t>(n));
        // Whole packets out of what has come in.
        std::size_t at = 0;
        while (!broken_ && inbound_.size() - at >= 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(inbound_.data() + at);
            const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) |
                                       (std::size_t(p[2]) << 8) | std::size_t(p[3]);
            if (length == 0 || length > kMaxInbound) {
                broken_ = Failure::of(Failure::Kind::Unexpected,
                                      "a packet of " + std::to_string(length) + " bytes");
                dead_ = true;
                break;
            }
            if (inbound_.size() - at - 4 < length) break;
            deliver_locked(std::string_view(inbound_).substr(at + 4, length));
            at += 4 + length;
        }
        inbound_.erase(0, at);
        if (broken_) break;
        if (static_cast<std::size_t>(n) < sizeof chunk) break;
    }
    if (got) {
        link_->note_received();
        link_->woken.notify_all();
        if (link_->polling) link_->wake_poller();
    }
    if (broken_) {
        inbound_.clear();
        link_->woken.notify_all();
    }
}

void Session::pump() {
    std::lock_guard guard(link_->lock);
    drain_locked();
}

void Session::abandon(std::uint32_t id) {
    std::lock_guard guard(link_->lock);
    if (auto it = pending_.find(id); it != pending_.end()) {
        const bool answered = it->second.has_value();
        pending_.erase(it);
        if (!answered) abandoned_.insert(id);
    }
}

Outcome<Reply> Session::wait(std::uint32_t id) {
    std::unique_lock lk(link_->lock);
    if (sent_since_wait_) {
        sent_since_wait_ = false;
        ++round_trips_;
    }
    const auto deadline = Clock::now() + settings_.request_limit;
    for (;;) {
        auto it = pending_.find(id);
        if (it == pending_.end()) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
        if (it->second) {
            Reply r = std::move(*it->second);
            pending_.erase(it);
            return r;
        }
        if (broken_) {
            pending_.erase(it);
            return std::unexpected(*broken_);
        }
        drain_locked();
        if (it->second || broken_) continue;
        const auto now = Clock::now();
        if (now >= deadline || job_stop_asked()) {
            pending_.erase(id);
            abandoned_.insert(id);
            return std::unexpected(Failure::of(now >= deadline ? Failure::Kind::Timeout : Failure::Kind::Stopped));
        }
        const auto slice = std::min<Clock::duration>(deadline - now, kSlice);
        if (!link_->polling) {
            link_->polling = true;
            lk.unlock();
            stream_->wait_readable(std::chrono::duration_cast<std::chrono::milliseconds>(slice) +
                                       std::chrono::milliseconds(1),
                                   link_->wake_fd);
            lk.lock();
            link_->polling = false;
            link_->clear_wake();
            link_->woken.notify_all();
        } else {
            link_->woken.wait_for(lk, slice);
        }
    }
}

Outcome<std::uint32_t> Session::send_request(std::uint8_t type, const std::function<void(PacketWriter&)>& fields) {
    std::lock_guard guard(link_->lock);
    const std::uint32_t id = next_id_++;
    PacketWriter w(type);
    w.u32(id);
    if (fields) fields(w);
    pending_.emplace(id, std::nullopt);
    if (auto sent = send_locked(std::move(w).finish()); !sent) {
        pending_.erase(id);
        return std::unexpected(sent.error());
    }
    // Sending may have taken answers in from the socket: hand them out now.
    drain_locked();
    return id;
}

Outcome<Reply> Session::call(std::uint8_t type, const std::function<void(PacketWriter&)>& fields) {
    auto id = send_request(type, fields);
    if (!id) return std::unexpected(id.error());
    return wait(*id);
}

Outcome<void> Session::start() {
    {
        std::lock_guard guard(link_->lock);
        awaiting_version_ = true;
        if (auto sent = send_locked(std::move(PacketWriter(Init).u32(3)).finish()); !sent) return std::unexpected(sent.error());
    }
    std::unique_lock lk(link_->lock);
    const auto deadline = Clock::now() + settings_.request_limit;
    while (!version_ && !broken_) {
        drain_locked();
        if (version_ || broken_) break;
        if (Clock::now() >= deadline) {
            awaiting_version_ = false;
            return std::unexpected(Failure::of(Failure::Kind::Timeout));
        }
        lk.unlock();
        stream_->wait_readable(kSlice, -1);
        lk.lock();
    }
    if (!version_) return std::unexpected(*broken_);
    for (const auto& [name, version] : version_->extensions) {
        if (name == "hardlink@openssh.com") extensions_.hardlink = version == "1";
        else if (name == "fsync@openssh.com") extensions_.fsync = version == "1";
        else if (name == "statvfs@openssh.com") extensions_.statvfs = version == "2";
        else if (name == "expand-path@openssh.com") extensions_.expand_path = version == "1";
        else if (name == "limits@openssh.com") extensions_.limits = version == "1";
    }
    return {};
}

Outcome<void> Session::ask_limits() {
    auto reply = call(Extended, [](PacketWriter& w) { w.str("limits@openssh.com"); });
    if (!reply) return std::unexpected(reply.error());
    if (reply->type == Status) return std::unexpected(Failure::status(reply->code, reply->text));
    if (reply->type != ExtendedReply) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
    auto limits = decode_limits(reply->text);
    if (!limits) return std::unexpected(Failure::of(Failure::Kind::Unexpected, "a damaged limits answer"));
    std::lock_guard guard(link_->lock);
    limits_ = *limits;
    return {};
}

Outcome<FsStats> Session::file_system_of(const std::string& path) {
    if (!extensions_.statvfs) return std::unexpected(Failure::of(Failure::Kind::Unexpected, "statvfs isn't offered"));
    auto reply = call(Extended, [&](PacketWriter& w) { w.str("statvfs@openssh.com").str(path); });
    if (!reply) return std::unexpected(reply.error());
    if (reply->type == Status) return std::unexpected(Failure::status(reply->code, reply->text));
    if (reply->type != ExtendedReply) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
    auto stats = decode_statvfs(reply->text);
    if (!stats) return std::unexpected(Failure::of(Failure::Kind::Unexpected, "a damaged statvfs answer"));
    return *stats;
}

Outcome<void> Session::simple(std::uint8_t type, const std::function<void(PacketWriter&)>& fields) {
    auto reply = call(type, fields);
    if (!reply) return std::unexpected(reply.error());
    if (reply->type != Status) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
    if (reply->code != StatusOk) return std::unexpected(Failure::status(reply->code, reply->text));
    return {};
}

Outcome<FileAttrs> Session::attrs_of(std::uint8_t type, const std::string& path) {
    auto reply = call(type, [&](PacketWriter& w) { w.str(path); });
    if (!reply) return std::unexpected(reply.error());
    if (reply->type == Attrs) return reply->attrs;
    if (reply->type == Status) return std::unexpected(Failure::status(reply->code, reply->text));
    return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
}

Outcome<std::string> Session::first_name(std::uint8_t type, const std::string& path) {
    auto reply = call(type, [&](PacketWriter& w) { w.str(path); });
    if (!reply) return std::unexpected(reply.error());
    if (reply->type == Status) return std::unexpected(Failure::status(reply->code, reply->text));
    if (reply->type != Name) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
    if (reply->names.empty()) return std::unexpected(Failure::of(Failure::Kind::Unexpected, "no file"));
    return std::move(reply->names.front().name);
}

Outcome<std::uint32_t> Session::send_open(std::uint8_t type, const std::function<void(PacketWriter&)>& fields) {
    {
        std::lock_guard guard(link_->lock);
        if (limits_.max_handles && open_handles_ >= limits_.max_handles)
            return std::unexpected(Failure::of(Failure::Kind::Limit, "Handle limit reached"));
        ++open_handles_;  // held until the answer says otherwise
    }
    auto id = send_request(type, fields);
    if (!id) {
        std::lock_guard guard(link_->lock);
        --open_handles_;
    }
    return id;
}

Outcome<std::string> Session::take_handle(std::uint32_t id) {
    auto reply = wait(id);
    auto give_back = [&] {
        std::lock_guard guard(link_->lock);
        --open_handles_;
    };
    if (!reply) {
        give_back();
        return std::unexpected(reply.error());
    }
    if (reply->type == Handle) return std::move(reply->text);
    give_back();
    if (reply->type == Status) return std::unexpected(Failure::status(reply->code, reply->text));
    return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
}

Outcome<std::string> Session::open_handle(std::uint8_t type, const std::function<void(PacketWriter&)>& fields) {
    auto id = send_open(type, fields);
    if (!id) return std::unexpected(id.error());
    return take_handle(*id);
}

Outcome<void> Session::close_handle(const std::string& handle) {
    auto done = simple(Close, [&](PacketWriter& w) { w.str(handle); });
    std::lock_guard guard(link_->lock);
    if (open_handles_) --open_handles_;
    return done;
}

Outcome<std::uint32_t> Session::send_close(const std::string& handle) {
    {
        std::lock_guard guard(link_->lock);
        if (open_handles_) --open_handles_;
    }
    return send_request(Close, [&](PacketWriter& w) { w.str(handle); });
}

void Session::drop_handle(const std::string& handle) {
    std::lock_guard guard(link_->lock);
    if (open_handles_) --open_handles_;
    const std::uint32_t id = next_id_++;
    PacketWriter w(Close);
    w.u32(id).str(handle);
    if (send_locked(std::move(w).finish())) abandoned_.insert(id);
}

Outcome<std::vector<NameRecord>> Session::read_folder(const std::string& path) {
    auto handle = open_handle(Opendir, [&](PacketWriter& w) { w.str(path); });
    if (!handle) return std::unexpected(handle.error());
    std::vector<NameRecord> records;
    for (;;) {
        auto reply = call(Readdir, [&](PacketWriter& w) { w.str(*handle); });
        if (!reply) {
            drop_handle(*handle);
            return std::unexpected(reply.error());
        }
        if (reply->type == Status) {
            if (reply->code == StatusEof) break;
            drop_handle(*handle);
            return std::unexpected(Failure::status(reply->code, reply->text));
        }
        if (reply->type != Name) {
            drop_handle(*handle);
            return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
        }
        for (auto& r : reply->names) records.push_back(std::move(r));
    }
    if (auto closed = close_handle(*handle); !closed) return std::unexpected(closed.error());
    return records;
}

// ---- reading a file ----

FileReader::FileReader(Session& session, std::string handle, std::uint64_t offset)
    : session_(session), handle_(std::move(handle)), next_offset_(offset) {}

FileReader::~FileReader() {
    for (const auto& a : asks_) session_.abandon(a.id);
}

Outcome<std::uint32_t> FileReader::ask(std::uint64_t offset, std::uint32_t length) {
    return session_.send_request(Read, [&](PacketWriter& w) { w.str(handle_).u64(offset).u32(length); });
}

Outcome<void> FileReader::top_up() {
    const std::uint32_t size = session_.read_size();
    while (!at_end_ && static_cast<int>(asks_.size()) < std::min(window_, session_.settings_.reads_in_flight)) {
        auto id = ask(next_offset_, size);
        if (!id) return std::unexpected(id.error());
        asks_.push_back({*id, next_offset_, size});
        next_offset_ += size;
    }
    return {};
}

Outcome<std::size_t> FileReader::read(std::span<char> out) {
    if (out.empty()) return std::size_t(0);
    while (held_at_ >= held_.size()) {
        if (at_end_ && asks_.empty()) return std::size_t(0);
        if (auto topped = top_up(); !topped) return std::unexpected(topped.error());
        if (asks_.empty()) return std::size_t(0);
        const Ask front = asks_.front();
        asks_.pop_front();
        auto reply = session_.wait(front.id);
        if (!reply) return std::unexpected(reply.error());
        if (reply->type == Status) {
            if (reply->code != StatusEof) return std::unexpected(Failure::status(reply->code, reply->text));
            // The end: later asks are answered the same way and dropped.
            at_end_ = true;
            for (const auto& a : asks_) session_.abandon(a.id);
            asks_.clear();
            return std::size_t(0);
        }
        if (reply->type != Data) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
        if (reply->text.size() > front.length)
            return std::unexpected(Failure::of(Failure::Kind::Unexpected, "the server sent more than was asked"));
        if (reply->text.empty()) continue;
        if (reply->text.size() < front.length) {
            // A short answer: the gap is asked for next, ahead of the rest.
            const std::uint64_t gap_at = front.offset + reply->text.size();
            const auto gap = static_cast<std::uint32_t>(front.length - reply->text.size());
            auto id = ask(gap_at, gap);
            if (!id) return std::unexpected(id.error());
            asks_.push_front({*id, gap_at, gap});
        }
        window_ = std::min(window_ * 2, session_.settings_.reads_in_flight);
        held_ = std::move(reply->text);
        held_at_ = 0;
    }
    const std::size_t n = std::min(out.size(), held_.size() - held_at_);
    std::memcpy(out.data(), held_.data() + held_at_, n);
    held_at_ += n;
    return n;
}

// ---- writing a file ----

FileWriter::FileWriter(Session& session, std::string handle, std::uint64_t offset)
    : session_(session), handle_(std::move(handle)), offset_(offset) {}

FileWriter::~FileWriter() {
    for (auto id : unanswered_) session_.abandon(id);
}

Outcome<void> FileWriter::wait_oldest() {
    const std::uint32_t id = unanswered_.front();
    unanswered_.pop_front();
    auto reply = session_.wait(id);
    if (!reply) return std::unexpected(reply.error());
    if (reply->type != Status) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
    if (reply->code != StatusOk) return std::unexpected(Failure::status(reply->code, reply->text));
    return {};
}

Outcome<void> FileWriter::write(std::string_view bytes) {
    const std::uint32_t size = session_.write_size(handle_.size());
    while (!bytes.empty()) {
        while (static_cast<int>(unanswered_.size()) >= session_.settings_.writes_in_flight)
            if (auto ok = wait_oldest(); !ok) return ok;
        const std::string_view piece = bytes.substr(0, size);
        auto id = session_.send_request(Write, [&](PacketWriter& w) { w.str(handle_).u64(offset_).str(piece); });
        if (!id) return std::unexpected(id.error());
        unanswered_.push_back(*id);
        offset_ += piece.size();
        bytes.remove_prefix(piece.size());
    }
    return {};
}

Outcome<void> FileWriter::finish() {
    while (!unanswered_.empty())
        if (auto ok = wait_oldest(); !ok) return ok;
    return {};
}

}  // namespace quill::sftp
