#pragma once
// The SFTP version 3 client over any byte stream (an SSH channel, or a
// socket in tests). Requests from many threads share one session and are
// matched to replies by id; a thread that waits for its reply reads for
// everyone on the connection meanwhile, and a reply that comes after its
// request ran out of time is dropped. Nothing here calls back into a
// caller while the connection's lock is held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fsys/sftp/wire.hpp"

namespace quill::sftp {

using Clock = std::chrono::steady_clock;

// What went wrong with a request, in the client's own terms.
struct Failure {
    // Stopped: the job asked to stop while the server kept silent.
    enum class Kind : std::uint8_t { Status, Io, Timeout, Limit, UnexpectedPacket, Unexpected, Stopped };
    Kind kind = Kind::Io;
    std::uint32_t code = 0;  // Status
    std::string text;        // the server's message, or the client's detail
    // "No such file: gone", "I/O: …", "Timeout", "Limit exceeded: …",
    // "Unexpected packet", or the text itself.
    std::string wording() const;
    bool is_eof() const { return kind == Kind::Status && code == StatusEof; }
    static Failure status(std::uint32_t code, std::string text) { return {Kind::Status, code, std::move(text)}; }
    static Failure of(Kind kind, std::string text = {}) { return {kind, 0, std::move(text)}; }
};
template <class T>
using Outcome = std::expected<T, Failure>;

// The bytes under one SFTP session.
class Stream {
public:
    virtual ~Stream() = default;
    // Sends every byte; false when the stream broke.
    virtual bool send(std::string_view bytes) = 0;
    // What can be read now without waiting: a count, 0 for nothing yet, -1
    // once the stream ended or broke.
    virtual long receive_now(std::span<char> buffer) = 0;
    // Waits at most `limit` for bytes to come in, or for `wake` (a file
    // descriptor, -1 for none) to become readable; may return early.
    virtual void wait_readable(std::chrono::milliseconds limit, int wake) = 0;
};

// What every session on one connection shares: the lock around the
// connection, the wake-up of waiting callers, whether one of them is
// waiting at the socket, and when anything last came in.
struct Link {
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Wakes the caller waiting at the socket when another one took in its
    // answer (the SSH library may read the socket while sending).
    void wake_poller();
    void clear_wake();
    int wake_fd = -1;
    std::mutex lock;
    std::condition_variable woken;
    bool polling = false;
    std::atomic<std::int64_t> last_received_ms{0};
    std::atomic<bool> ended{false};
    void note_received();
};

struct SessionSettings {
    int reads_in_flight = 16;
    int writes_in_flight = 16;
    std::chrono::milliseconds request_limit{10000};
    std::uint32_t max_packet = 262144;
    std::uint32_t max_write_packet = 32768;
};

struct Extensions {
    bool hardlink = false, fsync = false, statvfs = false, expand_path = false, limits = false;
};

class Session {
public:
    Session(std::shared_ptr<Link> link, std::unique_ptr<Stream> stream, SessionSettings settings = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // INIT and VERSION; notes the extensions offered.
    Outcome<void> start();
    // Asks for the server's limits and applies them.
    Outcome<void> ask_limits();
    // The numbers of the file system that holds `path`, from a server that
    // offered statvfs@openssh.com; nothing is sent to one that didn't.
    Outcome<FsStats> file_system_of(const std::string& path);
    void set_request_limit(std::chrono::milliseconds limit);
    const Extensions& extensions() const { return extensions_; }
    const ServerLimits& limits() const { return limits_; }

    // Bytes asked for by one READ, and carried by one WRITE with this handle.
    std::uint32_t read_size() const;
    std::uint32_t write_size(std::size_t handle_length) const;

    // Sends a cheap request nobody waits for (a keepalive probe).
    void send_probe();
    // Waits for the reply to `id` within the request limit from now.
    Outcome<Reply> wait(std::uint32_t id);
    // Sends a request (its fields after the id) and gives the id to wait for.
    Outcome<std::uint32_t> send_request(std::uint8_t type, const std::function<void(PacketWriter&)>& fields);
    // Sends and waits.
    Outcome<Reply> call(std::uint8_t type, const std::function<void(PacketWriter&)>& fields);
    // Forgets a request: its reply is dropped when it comes.
    void abandon(std::uint32_t id);
    // Reads what has come in, without waiting (keepalive sweeps).
    void pump();
    // Set once the stream ended or the server broke the protocol.
    std::optional<Failure> broken() const;
    // The same without taking the connection's lock (which a long send may
    // hold): for liveness checks from any thread.
    bool is_broken() const { return dead_; }
    // Ends the session: every waiter fails with `why`.
    void break_off(Failure why);
    // How many times a caller began to wait for answers with requests
    // sent since the last wait began: the round trips the session cost.
    std::uint64_t round_trips() const { return round_trips_; }

    // Handles: the count open at once respects the server's limit.
    Outcome<std::string> open_handle(std::uint8_t type, const std::function<void(PacketWriter&)>& fields);
    // CLOSE and its answer; or a CLOSE nobody waits for.
    Outcome<void> close_handle(const std::string& handle);
    void drop_handle(const std::string& handle);
    // The same in two steps: the request, and later its answer, which
    // must be taken for every request sent.
    Outcome<std::uint32_t> send_open(std::uint8_t type, const std::function<void(PacketWriter&)>& fields);
    Outcome<std::string> take_handle(std::uint32_t id);
    // A CLOSE sent now and waited for later (behind other requests).
    Outcome<std::uint32_t> send_close(const std::string& handle);

    // Typed requests, each one round trip.
    Outcome<void> simple(std::uint8_t type, const std::function<void(PacketWriter&)>& fields);
    Outcome<FileAttrs> attrs_of(std::uint8_t type, const std::string& path);
    Outcome<std::string> first_name(std::uint8_t type, const std::string& path);
    // A whole folder, one READDIR at a time.
    Outcome<std::vector<NameRecord>> read_folder(const std::string& path);

private:
    friend class FileReader;
    friend class FileWriter;
    void drain_locked();
    void deliver_locked(std::string_view body);
    Outcome<std::uint32_t> send_locked(std::string&& packet);

    std::shared_ptr<Link> link_;
    std::unique_ptr<Stream> stream_;
    SessionSettings settings_;
    Extensions extensions_;
    ServerLimits limits_;
    std::uint32_t next_id_ = 1;
    std::map<std::uint32_t, std::optional<Reply>> pending_;
    std::set<std::uint32_t> abandoned_;
    std::optional<Reply> version_;
    bool awaiting_version_ = false;
    std::optional<Failure> broken_;
    std::atomic<bool> dead_{false};
    std::string inbound_;
    std::size_t open_handles_ = 0;
    bool sent_since_wait_ = false;
    std::atomic<std::uint64_t> round_trips_{0};
};

// Reads an open file from an offset with up to `reads_in_flight` READs
// outstanding; a short answer has its gap asked for again. The read-ahead
// starts at one request and doubles with every answer that holds bytes, so
// that a
// small file costs the server few answers past its end.
class FileReader {
public:
    FileReader(Session& session, std::string handle, std::uint64_t offset);
    ~FileReader();
    // The next bytes in order into `out` (at most its size); 0 at the end.
    Outcome<std::size_t> read(std::span<char> out);

private:
    struct Ask {
        std::uint32_t id;
        std::uint64_t offset;
        std::uint32_t length;
    };
    Outcome<void> top_up();
    Outcome<std::uint32_t> ask(std::uint64_t offset, std::uint32_t length);
    Session& session_;
    std::string handle_;
    std::uint64_t next_offset_;
    std::deque<Ask> asks_;
    std::string held_;
    std::size_t held_at_ = 0;
    bool at_end_ = false;
    int window_ = 1;
};

// Writes an open file from an offset with up to `writes_in_flight` WRITEs
// unanswered.
class FileWriter {
public:
    FileWriter(Session& session, std::string handle, std::uint64_t offset);
    ~FileWriter();
    // Hands every byte to the connection; fails with the first refusal.
    Outcome<void> write(std::string_view bytes);
    // Waits for every answer.
    Outcome<void> finish();

private:
    Outcome<void> wait_oldest();
    Session& session_;
    std::string handle_;
    std::uint64_t offset_;
    std::deque<std::uint32_t> unanswered_;
};

}  // namespace quill::sftp
