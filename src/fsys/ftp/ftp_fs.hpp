#pragma once
// FTP and FTPS servers behind the remote file-system interface: signed-in
// control connections shared by the threads that use one server, listings
// through MLSD or LIST, transfers that resume, and error kinds from the
// server's replies.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fsys/ftp/listing.hpp"
#include "fsys/ftp/wire.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

// A failure of the FTP client as a remote error: the network's own; a 550
// reply is permission denied when it speaks of permission, already exists
// when it says the item exists, else not found; other replies and
// descriptions by their words (error_from_text).
RemoteError ftp_error(const FtpFailure& failure);

// One signed-in control connection in binary mode, or the error. A sign-in
// the server refuses with 530 fails with the text "login" (permission
// denied).
RemoteResult<std::unique_ptr<FtpControl>> ftp_sign_in(const ServerPath& server, const std::string& password);

// A TLS failure of the server as the error to show: a refused certificate
// names the host and says how to trust it.
RemoteError ftp_tls_error(const ServerPath& server, const FtpFailure& failure);

class FtpFs final : public RemoteFs {
public:
    FtpFs(ServerPath server, std::string password, std::string start_folder, std::unique_ptr<FtpControl> first);
    ~FtpFs() override;

    RemoteResult<RemoteMeta> stat(const std::string& path) override;
    RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) override;
    RemoteResult<void> make_folder(const std::string& path) override;
    RemoteResult<void> remove_folder(const std::string& path) override;
    RemoteResult<void> remove_file(const std::string& path) override;
    RemoteResult<void> rename(const std::string& from, const std::string& to) override;
    RemoteResult<void> download(const std::string& path, ByteSink& sink, const ProgressFn& progress) override;
    RemoteResult<void> upload(const std::string& path, ByteSource& source, std::uint64_t length,
                              const ProgressFn& progress) override;
    RemoteResult<void> download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                     const ProgressFn& progress) override;
    RemoteResult<void> upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                   std::uint64_t length, const ProgressFn& progress) override;
    RemoteResult<void> set_permissions(const std::string& path, std::uint32_t mode) override;
    RemoteResult<std::string> read_link(const std::string& path) override;
    RemoteResult<void> set_modified(const std::string& path, std::int64_t time) override;
    // Each control connection serves one thread at a time: a rename goes
    // on one while the next part file goes up on another, except on a
    // thread that carries one run of a job beside others (SideBySideRun),
    // which keeps to one connection, so that a job's runs use as many:
    // there the rename and the next transfer's EPSV share a round trip.
    bool sends_beside_rename() override { return true; }
    RenameSending rename_and_send(const std::string& from, const std::string& to, const std::string& next_part,
                                  ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                  std::optional<std::uint32_t> mode, std::int64_t time) override;
    // The part file's bytes, then its mode and its time asked together,
    // their replies read in turn; its facts from those replies where they
    // tell them.
    RemoteResult<RemoteMeta> upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                               std::uint64_t length, const ProgressFn& progress,
                                               std::optional<std::uint32_t> mode, std::int64_t time,
                                               std::unique_ptr<OpenedUpload> opened) override;
    RemoteResult<std::string> start_folder() override;
    bool is_alive() override;

    // The folder's listing records in the server's order (MLSD while the
    // server answers it, else LIST).
    RemoteResult<std::vector<FtpRecord>> list_records(const std::string& folder);
    // The folder's records from LIST lines, whatever the server offers.
    RemoteResult<std::vector<FtpRecord>> list_lines(const std::string& folder);
    void mark_specials(const std::string& folder, std::vector<FtpRecord>& records);
    // How many signed-in connections wait for the next operation (at most 3).
    std::size_t idle_connections();
    // Whether listings still try MLSD first.
    bool uses_mlsd() const { return use_mlsd_.load(std::memory_order_relaxed); }

private:
    template <class T, class Op>
    RemoteResult<T> with_connection(Op&& op);
    // The facts of a file from SIZE and MDTM, or nothing when the name is a
    // folder or the server doesn't answer SIZE (its parent's listing tells).
    RemoteResult<std::optional<RemoteMeta>> stat_by_name(const std::string& path);
    // STOR (or APPE from `offset`) of the source's bytes on `c`, up to
    // the transfer's final reply, on the data connection `opened` when
    // given; `sent_bytes` (when given) counts them.
    FtpResult<void> send_file(FtpControl& c, const std::string& path, std::uint64_t offset, ByteSource& source,
                              const ProgressFn& progress, std::uint64_t* sent_bytes, std::optional<FtpSocket> opened);
    // upload_and_settle on `c`: the facts, or none where the replies
    // didn't tell them.
    FtpResult<std::optional<RemoteMeta>> send_and_settle(FtpControl& c, const std::string& path, std::uint64_t offset,
                                                         ByteSource& source, const ProgressFn& progress,
                                                         std::optional<std::uint32_t> mode, std::int64_t time,
                                                         std::optional<FtpSocket> opened);
    std::unique_ptr<FtpControl> take_idle();
    void give_back(std::unique_ptr<FtpControl> connection);

    const ServerPath server_;
    const std::string password_;
    const std::string start_folder_;
    std::mutex idle_lock_;
    std::vector<std::unique_ptr<FtpControl>> idle_;
    std::atomic<bool> use_mlsd_{true};
    std::atomic<bool> use_mlst_{true};
    std::atomic<bool> use_mfmt_{true};
    std::atomic<bool> broken_{false};
};

// Signs in (asking for the password as often as the server refuses it),
// reads the start folder and gives the connection object.
RemoteResult<std::shared_ptr<FtpFs>> ftp_connect(const ServerPath& server);

// Makes FTP and FTPS addresses reachable through the connection table.
void install_ftp_connectors();

}  // namespace quill
