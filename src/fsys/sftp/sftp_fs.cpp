/*
 * Carries out the remote file system's operations as SFTP requests. Most go over the main session;
 * listings and link checks use a second session when there is one, and a listing falls back to the
 * main one. Where round trips matter, several requests are sent before the first answer is read,
 * and the answers are then collected by id in sending order. Each open handle has one owner at a
 * time, which closes or drops it. Failures are translated on the way out: sftp_error for requests
 * about names and facts, transfer_error while bytes move.
 */
#include "fsys/sftp/sftp_fs.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <string_view>

#include "base/path.hpp"
#include "fsys/remote/mod/address.hpp"

namespace quill {
namespace {

using sftp::Failure;
using sftp::PacketWriter;

// 256 KiB is what one turn of the download and upload loops asks for, and so also the largest step
// reported to the progress callback.
constexpr std::size_t kBuffer = 262144;
constexpr int kReaddirsInFlight = 16;
// Caps how many STAT requests wait for answers at once: 150 links are asked about in groups of 64,
// 64 and 22.
constexpr std::size_t kLinkGroup = 64;

// Failures while bytes move keep the client's own terms: a time-out is its
// own kind, a status is the server's message.
RemoteError transfer_error(const Failure& f) {
    // Unlike sftp_error, this doesn't sort status codes: "no such file" in the middle of a
    // transfer comes out as Other with the server's text, not as NotFound.
    switch (f.kind) {
    case Failure::Kind::Timeout: return {RemoteErrorKind::TimedOut, f.wording()};
    case Failure::Kind::Stopped: return {RemoteErrorKind::Interrupted, "stopped"};
    case Failure::Kind::Status: return {RemoteErrorKind::Other, f.text.empty() ? f.wording() : f.text};
    case Failure::Kind::UnexpectedPacket: return {RemoteErrorKind::Other, "unexpected response packet"};
    default: return {RemoteErrorKind::Other, f.wording()};
    }
}

RemoteError stopped() { return {RemoteErrorKind::Interrupted, "stopped"}; }

// A part file opened ahead of its upload.
struct SftpOpened final : OpenedUpload {
    SftpOpened(std::shared_ptr<sftp::Session> s, std::string h) : session(std::move(s)), handle(std::move(h)) {}
    // Owns the handle until send_bytes takes it over and sets `used`. If the upload never happens,
    // destroying the object drops the handle, so it isn't left open on the server; the shared
    // session pointer keeps the session there for that.
    ~SftpOpened() override {
        if (!used) session->drop_handle(handle);
    }
    std::shared_ptr<sftp::Session> session;
    std::string handle;
    bool used = false;
};

// The facts an LSTAT's answer gives.
RemoteResult<RemoteMeta> meta_reply(const sftp::Outcome<sftp::Reply>& reply) {
    // Three ways to fail, told apart in order: no answer at all, an answer that is a status, and a
    // packet of some other type. Whatever passes holds attributes.
    if (!reply) return std::unexpected(sftp_error(reply.error()));
    if (reply->type == sftp::Status) return std::unexpected(sftp_error(Failure::status(reply->code, reply->text)));
    if (reply->type != sftp::Attrs) return std::unexpected(sftp_error(Failure::of(Failure::Kind::UnexpectedPacket)));
    return sftp_meta(reply->attrs);
}

// A reply that should be a plain OK.
sftp::Outcome<void> status_of(const sftp::Outcome<sftp::Reply>& reply) {
    if (!reply) return std::unexpected(reply.error());
    if (reply->type != sftp::Status) return std::unexpected(Failure::of(Failure::Kind::UnexpectedPacket));
    if (reply->code != sftp::StatusOk) return std::unexpected(Failure::status(reply->code, reply->text));
    return {};
}

// Part files are created private: they take the destination's place later,
// and the server's default mode may be wider than the file they replace.
bool is_part_file(std::string_view path) { return path.ends_with(".vornik-part"); }

}  // namespace

RemoteError sftp_error(const Failure& f) {
    // The code decides first where it is precise, then the server's text, then the client's own
    // wording. Callers depend on NotFound and PermissionDenied being exact: list() doesn't read
    // again after either.
    if (f.kind == Failure::Kind::Stopped) return stopped();
    if (f.kind == Failure::Kind::Status) {
        if (f.code == sftp::StatusNoSuchFile) return {RemoteErrorKind::NotFound, f.text};
        if (f.code == sftp::StatusPermissionDenied) return {RemoteErrorKind::PermissionDenied, f.text};
        if (!f.text.empty()) return error_from_text(f.text);
    }
    return error_from_text(f.wording());
}

// The mode word carries both type and permissions: 0100644 gives permissions 0644 with no flag
// set, 0120777 gives 0777 and is_link. Type bits of zero mean that the server gave no type, which
// doesn't count as special. Without a mode all flags stay at their defaults, and a missing size or
// time becomes 0.
RemoteMeta sftp_meta(const sftp::FileAttrs& a) {
    RemoteMeta m;
    if (a.permissions) {
        m.permissions = *a.permissions & 07777;
        const std::uint32_t type = *a.permissions & 0170000;
        m.is_dir = type == 0040000;
        m.is_link = type == 0120000;
        m.is_special = type != 0 && type != 0100000 && !m.is_dir && !m.is_link;
    }
    m.uid = a.uid;
    m.gid = a.gid;
    m.size = a.size.value_or(0);
    m.modified = static_cast<std::int64_t>(a.mtime.value_or(0));
    return m;
}

RemoteSpace sftp_space(const sftp::FsStats& f) {
    // Counts are in fragments; a server that leaves the fragment size out
    // counts in blocks.
    const std::uint64_t unit = f.fragment_size ? f.fragment_size : f.block_size;
    // 1000 fragments of 4096 bytes give 4,096,000. A product too large for 64 bits becomes the
    // largest value instead of wrapping round to a small one.
    auto bytes = [unit](std::uint64_t count) {
        std::uint64_t out = 0;
        return __builtin_mul_overflow(count, unit, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
    };
    return {bytes(f.blocks), bytes(f.available_blocks)};
}

SftpFs::SftpFs(std::shared_ptr<sftp::Session> main, std::shared_ptr<sftp::Session> list_session,
               std::shared_ptr<void> keep, std::function<bool()> alive)
    : main_(std::move(main)), list_(std::move(list_session)), keep_(std::move(keep)), alive_(std::move(alive)) {}

SftpFs::~SftpFs() {
    // The sessions and what keeps them are moved into the release function when one is set, so
    // ending them is its task; without one they go with the members.
    if (release_) release_(std::move(main_), std::move(list_), std::move(keep_));
}

bool SftpFs::is_alive() {
    // Looks at the main session and the optional outside check. A broken listing session doesn't
    // make the connection dead, since list() can do without it.
    if (main_->is_broken()) return false;
    return !alive_ || alive_();
}

// ---- facts and listings ----

RemoteResult<RemoteMeta> SftpFs::stat(const std::string& path) {
    // LSTAT describes the link itself, so a second request is needed to learn where it leads. The
    // link keeps its own size and time, and is_dir is set beside is_link when the target is a
    // folder. A dangling link makes the second request fail, which leaves is_dir as it was and
    // isn't an error.
    auto own = main_->attrs_of(sftp::Lstat, path);
    if (!own) return std::unexpected(sftp_error(own.error()));
    RemoteMeta meta = sftp_meta(*own);
    if (!meta.is_link) return meta;
    if (auto target = main_->attrs_of(sftp::Stat, path); target && sftp_meta(*target).is_dir) meta.is_dir = true;
    return meta;
}

UploadOpening SftpFs::open_for_upload(const std::string& destination, const std::string& part) {
    // Three requests, answered in turn: the destination, the part file,
    // and the part file opened without emptying it.
    auto look_there = main_->send_request(sftp::Lstat, [&](PacketWriter& w) { w.str(destination); });
    // Has to go out ahead of the opening, which creates the part file if it is absent: asked
    // afterwards, this would find a file every time and a fresh upload would look like one to
    // resume.
    auto look_part = main_->send_request(sftp::Lstat, [&](PacketWriter& w) { w.str(part); });
    sftp::FileAttrs create;
    create.permissions = 0600;
    auto opening = main_->send_open(sftp::Open, [&](PacketWriter& w) {
        w.str(part).u32(sftp::OpenWrite | sftp::OpenCreate).attrs(create);
    });
    auto answer = [&](const sftp::Outcome<std::uint32_t>& id) -> RemoteResult<RemoteMeta> {
        if (!id) return std::unexpected(sftp_error(id.error()));
        return meta_reply(main_->wait(*id));
    };
    // Members in braces are initialised from left to right, so the two answers are waited for in
    // the order in which they were asked.
    UploadOpening found{answer(look_there), answer(look_part), nullptr};
    // A refused opening isn't reported here: `opened` stays null, and send_bytes, given no handle,
    // opens the file itself and returns the error then.
    if (opening) {
        if (auto handle = main_->take_handle(*opening)) found.opened = std::make_unique<SftpOpened>(main_, std::move(*handle));
    }
    // A link is a folder when what it leads to is one.
    if (found.destination && found.destination->is_link) {
        if (auto target = main_->attrs_of(sftp::Stat, destination); target && sftp_meta(*target).is_dir)
            found.destination->is_dir = true;
    }
    return found;
}

RemoteResult<std::vector<RemoteEntry>> SftpFs::read_dir_plain(const std::string& path) {
    auto records = main_->read_folder(path);
    if (!records) return std::unexpected(sftp_error(records.error()));
    std::vector<RemoteEntry> entries;
    entries.reserve(records->size());
    for (auto& r : *records) entries.push_back({std::move(r.name), sftp_meta(r.attrs)});
    return entries;
}

RemoteResult<std::vector<RemoteEntry>> SftpFs::read_folder_pipelined(const std::string& path) {
    sftp::Session& s = *list_;
    auto handle = s.open_handle(sftp::Opendir, [&](PacketWriter& w) { w.str(path); });
    if (!handle) {
        // A status such as "no such file" is a proper answer and leaves the session usable. A
        // time-out or a packet of the wrong type leaves it unclear what comes next, so the listing
        // session is marked as broken.
        if (handle.error().kind == Failure::Kind::Timeout || handle.error().kind == Failure::Kind::UnexpectedPacket)
            list_broken_ = true;
        return std::unexpected(sftp_error(handle.error()));
    }
    std::vector<RemoteEntry> entries;
    std::optional<RemoteError> error;
    bool at_end = false;
    // Each READDIR is sent now and answered in turn; one more goes out for
    // every batch, so that up to 16 stay in flight.
    std::deque<std::uint32_t> in_flight;
    std::optional<Failure> send_failure;
    auto send_one = [&] {
        auto id = s.send_request(sftp::Readdir, [&](PacketWriter& w) { w.str(*handle); });
        if (id) in_flight.push_back(*id);
        else send_failure = id.error();
    };
    // Stops at the first request that can't be sent. Those already sent are still answered in the
    // loop below, so they are waited for even then.
    for (int i = 0; i < kReaddirsInFlight && !send_failure; ++i) send_one();
    if (send_failure) error = sftp_error(*send_failure);
    // Runs until every request sent has been answered, also after an error or the end of the
    // folder, because the handle is closed behind it. A folder of three batches takes 19 requests:
    // 16 at the start, one more for each of the three NAME answers, and 16 end-of-file answers
    // that add none.
    while (!in_flight.empty()) {
        const std::uint32_t id = in_flight.front();
        in_flight.pop_front();
        auto reply = s.wait(id);
        if (!reply) {
            if (reply.error().kind == Failure::Kind::Timeout || reply.error().kind == Failure::Kind::UnexpectedPacket)
                list_broken_ = true;
            error = sftp_error(reply.error());
            continue;
        }
        if (reply->type == sftp::Name) {
            for (auto& r : reply->names) entries.push_back({std::move(r.name), sftp_meta(r.attrs)});
            if (!at_end && !error && !send_failure) {
                send_one();
                if (send_failure) error = sftp_error(*send_failure);
            }
        } else if (reply->type == sftp::Status && reply->code == sftp::StatusEof) {
            at_end = true;
        } else if (reply->type == sftp::Status) {
            error = sftp_error(Failure::status(reply->code, reply->text));
        } else {
            list_broken_ = true;
            error = sftp_error(Failure::of(Failure::Kind::UnexpectedPacket));
        }
    }
    (void)s.close_handle(*handle);
    // An error discards the batches already read: the caller gets a whole listing or none.
    if (error) return std::unexpected(*error);
    return entries;
}

void SftpFs::check_links(const std::string& folder, std::vector<RemoteEntry>& entries) {
    // Positions are kept instead of pointers or names, so an answer is written straight to its
    // entry; `entries` must not change size or order while this runs.
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].meta.is_link) links.push_back(i);
    const bool pipelined = has_list_session();
    for (std::size_t from = 0; from < links.size(); from += kLinkGroup) {
        const std::size_t to = std::min(links.size(), from + kLinkGroup);
        if (!pipelined) {
            for (std::size_t k = from; k < to; ++k) {
                auto target = main_->attrs_of(sftp::Stat, join(folder, entries[links[k]].name));
                if (target && sftp_meta(*target).is_dir) entries[links[k]].meta.is_dir = true;
            }
            continue;
        }
        // The whole group goes out at once; the answers are taken in turn.
        std::vector<std::pair<std::size_t, std::uint32_t>> asked;
        for (std::size_t k = from; k < to; ++k) {
            const std::string link_path = join(folder, entries[links[k]].name);
            auto id = list_->send_request(sftp::Stat, [&](PacketWriter& w) { w.str(link_path); });
            // A request that couldn't be sent is left out, and its link simply stays a non-folder,
            // as does one whose answer is an error. Checking links never fails a listing.
            if (id) asked.emplace_back(links[k], *id);
        }
        for (auto [index, id] : asked) {
            auto reply = list_->wait(id);
            if (reply && reply->type == sftp::Attrs && sftp_meta(reply->attrs).is_dir) entries[index].meta.is_dir = true;
        }
    }
}

RemoteResult<std::vector<RemoteEntry>> SftpFs::list(const std::string& folder) {
    const bool pipelined = has_list_session();
    RemoteResult<std::vector<RemoteEntry>> read = pipelined ? read_folder_pipelined(folder) : read_dir_plain(folder);
    // Those two kinds are the server's verdict on the path, and asking again would give the same.
    // Anything else may come from the pipelining or from its session.
    if (!read && pipelined &&
        read.error().kind != RemoteErrorKind::NotFound && read.error().kind != RemoteErrorKind::PermissionDenied) {
        // The pipelined read failed some other way: read the folder again
        // from the start, one batch at a time, on the main session.
        read = read_dir_plain(folder);
    }
    if (!read) return read;
    // Done before check_links, which works with positions in this list.
    std::erase_if(*read, [](const RemoteEntry& e) { return e.name == "." || e.name == ".."; });
    check_links(folder, *read);
    return read;
}

// ---- changes ----

RemoteResult<void> SftpFs::make_folder(const std::string& path) {
    // Empty attributes leave the new folder's mode to the server.
    auto done = main_->simple(sftp::Mkdir, [&](PacketWriter& w) { w.str(path).attrs({}); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RemoteResult<void> SftpFs::remove_folder(const std::string& path) {
    auto done = main_->simple(sftp::Rmdir, [&](PacketWriter& w) { w.str(path); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RemoteResult<void> SftpFs::remove_file(const std::string& path) {
    auto done = main_->simple(sftp::Remove, [&](PacketWriter& w) { w.str(path); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RemoteResult<void> SftpFs::rename(const std::string& from, const std::string& to) {
    auto done = main_->simple(sftp::Rename, [&](PacketWriter& w) { w.str(from).str(to); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RenameOpening SftpFs::rename_and_open(const std::string& from, const std::string& to,
                                      const std::string& next_part) {
    // Both go out before either answer is read: the server answers them in
    // turn, so the next file's opening costs no round trip of its own.
    auto renaming = main_->send_request(sftp::Rename, [&](PacketWriter& w) { w.str(from).str(to); });
    sftp::FileAttrs create;
    create.permissions = 0600;
    // Emptied on opening, unlike in open_for_upload: the next file is sent from its start, so
    // nothing an older part file holds may survive.
    auto opening = main_->send_open(sftp::Open, [&](PacketWriter& w) {
        w.str(next_part).u32(sftp::OpenWrite | sftp::OpenCreate | sftp::OpenTruncate).attrs(create);
    });
    // The two results are independent. A failed rename still lets the next handle be collected,
    // and a failed opening shows as a null `next`, not as an error of the rename.
    RenameOpening done{{}, nullptr};
    if (!renaming) done.renamed = std::unexpected(sftp_error(renaming.error()));
    else if (auto named = status_of(main_->wait(*renaming)); !named) done.renamed = std::unexpected(sftp_error(named.error()));
    if (opening) {
        if (auto handle = main_->take_handle(*opening)) done.next = std::make_unique<SftpOpened>(main_, std::move(*handle));
    }
    return done;
}

RemoteResult<void> SftpFs::set_permissions(const std::string& path, std::uint32_t mode) {
    sftp::FileAttrs a;
    // Strips the file type bits, so a full mode such as 0100755 is sent as 0755.
    a.permissions = mode & 07777;
    auto done = main_->simple(sftp::Setstat, [&](PacketWriter& w) { w.str(path).attrs(a); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RemoteResult<void> SftpFs::set_modified(const std::string& path, std::int64_t time) {
    sftp::FileAttrs a;
    // This protocol version carries the two times as one pair of 32-bit values, so the access time
    // can't be left out and is given the same value.
    a.atime = a.mtime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time));
    auto done = main_->simple(sftp::Setstat, [&](PacketWriter& w) { w.str(path).attrs(a); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RemoteResult<void> SftpFs::set_permissions_and_modified(const std::string& path, std::uint32_t mode,
                                                        std::int64_t time) {
    sftp::FileAttrs a;
    a.permissions = mode & 07777;
    a.atime = a.mtime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time));
    // Both go in one SETSTAT, which saves a round trip when the server agrees.
    if (main_->simple(sftp::Setstat, [&](PacketWriter& w) { w.str(path).attrs(a); })) return {};
    // A server that refuses one of the two still gets the other.
    return RemoteFs::set_permissions_and_modified(path, mode, time);
}

RemoteResult<std::string> SftpFs::read_link(const std::string& path) {
    auto name = main_->first_name(sftp::Readlink, path);
    if (!name) return std::unexpected(sftp_error(name.error()));
    return std::move(*name);
}

RemoteResult<void> SftpFs::make_link(const std::string& path, const std::string& target) {
    // OpenSSH reads the two paths of SYMLINK the other way round from the
    // protocol's draft (target first, then the link), and every server in
    // use follows it.
    auto done = main_->simple(sftp::Symlink, [&](PacketWriter& w) { w.str(target).str(path); });
    if (!done) return std::unexpected(sftp_error(done.error()));
    return {};
}

RemoteResult<std::string> SftpFs::start_folder() {
    // Resolving "." gives the absolute path of the folder in which the server starts the session.
    auto name = main_->first_name(sftp::Realpath, ".");
    if (!name) return std::unexpected(sftp_error(name.error()));
    return std::move(*name);
}

std::optional<RemoteSpace> SftpFs::free_space(const std::string& path) {
    // Free space is extra information: a server that can't tell yields no value, not an error.
    auto stats = main_->file_system_of(path);
    if (!stats) return std::nullopt;
    return sftp_space(*stats);
}

// ---- byte moves ----

RemoteResult<void> SftpFs::download(const std::string& path, ByteSink& sink, const ProgressFn& progress) {
    return download_from(path, 0, sink, progress);
}

RemoteResult<void> SftpFs::download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                         const ProgressFn& progress) {
    auto handle = main_->open_handle(sftp::Open, [&](PacketWriter& w) { w.str(path).u32(sftp::OpenRead).attrs({}); });
    if (!handle) return std::unexpected(sftp_error(handle.error()));
    std::vector<char> buffer(kBuffer);
    RemoteResult<void> outcome;
    {
        // The block ends the reader's life before the handle is dropped below, so no reader is
        // left working on a handle that has been given up.
        sftp::FileReader reader(*main_, *handle, offset);
        for (;;) {
            auto n = reader.read(buffer);
            if (!n) {
                outcome = std::unexpected(transfer_error(n.error()));
                break;
            }
            // Zero bytes mean the end of the file; `outcome` then still holds the success it
            // started with.
            if (*n == 0) break;
            const auto chunk = std::as_bytes(std::span<const char>(buffer.data(), *n));
            if (auto written = sink.write(chunk); !written) {
                outcome = std::unexpected(written.error());
                break;
            }
            // Progress is given the size of this step, not the running total, and returning false
            // cancels the transfer as Interrupted. The bytes of the step are already in the sink
            // by then.
            if (progress && !progress(*n)) {
                outcome = std::unexpected(stopped());
                break;
            }
        }
    }
    main_->drop_handle(*handle);
    return outcome;
}

RemoteResult<void> SftpFs::upload(const std::string& path, ByteSource& source, std::uint64_t length,
                                  const ProgressFn& progress) {
    return upload_from(path, 0, source, length, progress);
}

// The shared first half of both uploads. On success it returns the handle still open and leaves
// the writer unfinished, so the caller must call finish() and then close; on failure the handle
// has already been dropped. The writer and the byte count live with the caller because they are
// needed after this returns.
RemoteResult<std::string> SftpFs::send_bytes(const std::string& path, std::uint64_t offset, ByteSource& source,
                                              const ProgressFn& progress, std::optional<sftp::FileWriter>& writer,
                                              std::uint64_t& sent_bytes, std::unique_ptr<OpenedUpload> opened) {
    sftp::Outcome<std::string> handle = std::unexpected(Failure::of(Failure::Kind::Unexpected));
    // A handle means something only within the session that issued it, so one opened on another
    // session, or an object of another type, isn't used.
    if (auto* mine = dynamic_cast<SftpOpened*>(opened.get()); mine && mine->session == main_) {
        // Moves the duty to close to this upload; otherwise the destructor of `opened` would drop
        // the handle when this function returns, while the caller still needs it.
        mine->used = true;
        handle = mine->handle;
    } else {
        // Gives up an unusable handle first, before the path is opened anew.
        opened.reset();
        // From offset 0 the file is created or emptied. At a later offset neither flag is set: the
        // bytes already there are what the upload continues from, and a file that has vanished
        // must fail here and not come back with a gap at its start.
        const std::uint32_t flags = offset == 0 ? (sftp::OpenWrite | sftp::OpenCreate | sftp::OpenTruncate)
                                                : std::uint32_t(sftp::OpenWrite);
        sftp::FileAttrs create;
        if (is_part_file(path)) create.permissions = 0600;
        handle = main_->open_handle(sftp::Open, [&](PacketWriter& w) { w.str(path).u32(flags).attrs(create); });
    }
    if (!handle) return std::unexpected(sftp_error(handle.error()));
    std::vector<std::byte> buffer(kBuffer);
    writer.emplace(*main_, *handle, offset);
    for (;;) {
        auto n = source.read(buffer);
        if (!n) {
            main_->drop_handle(*handle);
            return std::unexpected(n.error());
        }
        if (*n == 0) break;
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), *n);
        if (auto sent = writer->write(bytes); !sent) {
            main_->drop_handle(*handle);
            return std::unexpected(transfer_error(sent.error()));
        }
        sent_bytes += *n;
        if (progress && !progress(*n)) {
            main_->drop_handle(*handle);
            return std::unexpected(stopped());
        }
    }
    return std::move(*handle);
}

// The announced length is not used: the upload ends when the source returns zero bytes.
RemoteResult<void> SftpFs::upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                       std::uint64_t, const ProgressFn& progress) {
    std::optional<sftp::FileWriter> writer;
    std::uint64_t sent = 0;
    auto handle = send_bytes(path, offset, source, progress, writer, sent, nullptr);
    if (!handle) return std::unexpected(handle.error());
    if (auto done = writer->finish(); !done) {
        main_->drop_handle(*handle);
        return std::unexpected(transfer_error(done.error()));
    }
    // A failed close fails the upload as well, since a server may report there that the data
    // couldn't be stored.
    if (auto closed = main_->close_handle(*handle); !closed) return std::unexpected(transfer_error(closed.error()));
    return {};
}

RemoteResult<RemoteMeta> SftpFs::upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                                   std::uint64_t, const ProgressFn& progress,
                                                   std::optional<std::uint32_t> mode, std::int64_t time,
                                                   std::unique_ptr<OpenedUpload> opened) {
    std::optional<sftp::FileWriter> writer;
    std::uint64_t sent = 0;
    auto handle = send_bytes(path, offset, source, progress, writer, sent, std::move(opened));
    if (!handle) return std::unexpected(handle.error());
    // The close, the mode and time, and the look at what arrived go out
    // behind the last writes: the server answers them in order, so a small
    // file costs one round trip after its open instead of four.
    auto closing = main_->send_close(*handle);
    if (!closing) return std::unexpected(transfer_error(closing.error()));
    // Kept in sending order with the close first, so forget_from(0) gives up all the answers and
    // forget_from(1) those behind the close.
    std::vector<std::uint32_t> queued{*closing};
    std::optional<std::uint32_t> settling;
    // A time of zero or less means that the file's time is left alone, both here and in the
    // comparison below.
    if (mode || time > 0) {
        sftp::FileAttrs a;
        if (mode) a.permissions = *mode & 07777;
        if (time > 0) a.atime = a.mtime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time));
        if (auto id = main_->send_request(sftp::Setstat, [&](PacketWriter& w) { w.str(path).attrs(a); })) {
            settling = *id;
            queued.push_back(*id);
        }
    }
    auto looking = main_->send_request(sftp::Lstat, [&](PacketWriter& w) { w.str(path); });
    if (looking) queued.push_back(*looking);
    auto forget_from = [&](std::size_t first) {
        for (std::size_t i = first; i < queued.size(); ++i) main_->abandon(queued[i]);
    };
    // The writes are checked first, since they were sent first. When they failed, the later
    // answers say nothing useful and are abandoned so that nobody has to wait for them.
    if (auto done = writer->finish(); !done) {
        forget_from(0);
        return std::unexpected(transfer_error(done.error()));
    }
    if (auto closed = status_of(main_->wait(*closing)); !closed) {
        forget_from(1);
        return std::unexpected(transfer_error(closed.error()));
    }
    bool settled = true;
    // A refused mode or time doesn't fail the upload, whose bytes have arrived; it leads to the
    // separate steps at the end.
    if (settling) settled = status_of(main_->wait(*settling)).has_value();
    if (!looking) return std::unexpected(sftp_error(looking.error()));
    auto meta = meta_reply(main_->wait(*looking));
    if (!meta) return meta;
    // The LSTAT answer has to confirm everything: resuming at 1000 and sending 500 bytes needs a
    // size of 1500, along with the time and mode if they were asked for.
    const bool as_asked = settled && meta->size == offset + sent && (time <= 0 || meta->modified == time) &&
                          (!mode || meta->permissions == (*mode & 07777));
    if (as_asked) return meta;
    // A server may take requests on different paths out of turn, or refuse
    // one of mode and time: now that everything before is answered, the
    // steps go one by one.
    settle(path, mode, time);
    // Asked again because the earlier facts may predate the steps just taken; the caller gets what
    // the server now reports, whether or not it matches the request.
    return stat(path);
}

}  // namespace quill
