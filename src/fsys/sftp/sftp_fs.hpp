#pragma once
// The SFTP backend of one connection: the remote file-system interface
// over the main SFTP session, with an optional second session that only
// folder listings use.
#include <atomic>
#include <functional>
#include <memory>

#include "fsys/remote/mod/remote_fs.hpp"
#include "fsys/sftp/client.hpp"

namespace quill {

// A client failure as the remote layer's error.
RemoteError sftp_error(const sftp::Failure& failure);

// The attributes of an item as the remote layer's facts.
RemoteMeta sftp_meta(const sftp::FileAttrs& attrs);

// A file system's numbers as its size and the room this account has left
// (sizes that don't fit 64 bits are held at the largest).
RemoteSpace sftp_space(const sftp::FsStats& stats);

class SftpFs final : public RemoteFs {
public:
    // `keep` holds what the sessions run on (the SSH connection) and is let
    // go after them; `alive` says whether that connection still runs.
    SftpFs(std::shared_ptr<sftp::Session> main, std::shared_ptr<sftp::Session> list_session,
           std::shared_ptr<void> keep, std::function<bool()> alive);
    ~SftpFs() override;

    RemoteResult<RemoteMeta> stat(const std::string& path) override;
    UploadOpening open_for_upload(const std::string& destination, const std::string& part) override;
    RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) override;
    RemoteResult<void> make_folder(const std::string& path) override;
    RemoteResult<void> remove_folder(const std::string& path) override;
    RemoteResult<void> remove_file(const std::string& path) override;
    RemoteResult<void> rename(const std::string& from, const std::string& to) override;
    RenameOpening rename_and_open(const std::string& from, const std::string& to,
                                  const std::string& next_part) override;
    RemoteResult<void> download(const std::string& path, ByteSink& sink, const ProgressFn& progress) override;
    RemoteResult<void> upload(const std::string& path, ByteSource& source, std::uint64_t length,
                              const ProgressFn& progress) override;
    RemoteResult<void> download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                     const ProgressFn& progress) override;
    RemoteResult<void> upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                   std::uint64_t length, const ProgressFn& progress) override;
    RemoteResult<RemoteMeta> upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                               std::uint64_t length, const ProgressFn& progress,
                                               std::optional<std::uint32_t> mode, std::int64_t time,
                                               std::unique_ptr<OpenedUpload> opened) override;
    RemoteResult<void> set_permissions(const std::string& path, std::uint32_t mode) override;
    RemoteResult<std::string> read_link(const std::string& path) override;
    bool has_links() override { return true; }
    RemoteResult<void> make_link(const std::string& path, const std::string& target) override;
    RemoteResult<void> set_modified(const std::string& path, std::int64_t time) override;
    RemoteResult<void> set_permissions_and_modified(const std::string& path, std::uint32_t mode,
                                                    std::int64_t time) override;
    RemoteResult<std::string> start_folder() override;
    std::optional<RemoteSpace> free_space(const std::string& path) override;
    bool is_alive() override;

    sftp::Session& main_session() { return *main_; }
    bool has_list_session() const { return list_ && !list_broken_; }

    // What a drop does with the connection: the default lets it go here.
    using Release = std::function<void(std::shared_ptr<sftp::Session>, std::shared_ptr<sftp::Session>,
                                       std::shared_ptr<void>)>;
    void set_release(Release release) { release_ = std::move(release); }

private:
    RemoteResult<std::string> send_bytes(const std::string& path, std::uint64_t offset, ByteSource& source,
                                         const ProgressFn& progress, std::optional<sftp::FileWriter>& writer,
                                         std::uint64_t& sent_bytes, std::unique_ptr<OpenedUpload> opened);
    RemoteResult<std::vector<RemoteEntry>> read_folder_pipelined(const std::string& path);
    RemoteResult<std::vector<RemoteEntry>> read_dir_plain(const std::string& path);
    void check_links(const std::string& folder, std::vector<RemoteEntry>& entries);

    std::shared_ptr<sftp::Session> main_;
    std::shared_ptr<sftp::Session> list_;
    std::shared_ptr<void> keep_;
    std::function<bool()> alive_;
    Release release_;
    // A listing session that ran out of time or lost track is left alone
    // from then on, so that later listings don't each wait for it again.
    std::atomic<bool> list_broken_{false};
};

}  // namespace quill
