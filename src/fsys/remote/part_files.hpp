#pragma once
// Single files to and from servers through hidden part files. Nothing is
// written under its final name while incomplete: the bytes go into
// ".{name}.vornik-part" beside the destination, which takes the name only
// once its size matches the source. A file that breaks off is tried again
// after 1, 2 and 4 seconds, continues where its part file ended when the
// server allows, and a part file left by a failed run is picked up by the
// next copy of the same, unchanged source.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"
#include "fsys/remote/transfer_control.hpp"

namespace quill {

// How the refusal of a second transfer to a destination that another one
// is writing begins; what that other transfer wrote is none of its
// business to remove.
inline constexpr std::string_view kBusyDestination = "Another copy to ";

// True when the job was stopped, or the error is the stop error itself.
bool is_stop(const RemoteError& error, const TransferControl& control);

// Waits 2^min(n, 4) seconds (1, 2, 4, 8, 16) before attempt n + 1, longer
// while paused; false once stopped.
bool retry_wait(std::uint32_t attempt, TransferControl& control);
// The length of the waits' one-second unit (tests shorten it).
void set_retry_unit(std::chrono::milliseconds unit);

// The errors a transfer never retries: refusals, missing items, bad
// input or data, full storage, a stop.
bool is_final_kind(RemoteErrorKind kind);

// The part file of a server destination: "{folder}/.{name}.vornik-part".
std::string server_part_path(std::string_view destination);
// The old file a replaced destination waits under during the swap:
// "{folder}/.{name}.old.vornik-part".
std::string server_old_path(std::string_view destination);
// The part file of a local destination: ".{name}.vornik-part" in its
// folder ("file" for a name-less destination).
std::string local_part_path(std::string_view destination);

// Sends a local file (links followed) to `destination` on the server
// through its part file. An existing destination is moved aside only once
// the part file is complete, is put back when the swap fails, and its
// permissions carry over to the new file; a new file gets the local
// file's permission bits. `replaced` (when given) tells whether something
// was replaced. `destination_free` says the caller has just found nothing
// there, so the upload doesn't look again before it sends (something that
// turns up meanwhile is still swapped out safely at the end).
RemoteResult<void> upload_file(const std::string& local, const ServerPath& server, const std::string& destination,
                               TransferControl& control, bool* replaced = nullptr, bool destination_free = false);

// As upload_file, into a folder this job made itself a moment ago: nothing
// is there but what the job sent, so neither the destination nor its part
// file is looked for before the bytes go.
RemoteResult<void> upload_into_made_folder(const std::string& local, const ServerPath& server,
                                           const std::string& destination, TransferControl& control);

// How an upload into a listed folder says that the destination's name was
// taken after the listing: "There's already something at {destination}."
inline constexpr std::string_view kTakenMeanwhileStart = "There's already something at ";

// As upload_into_made_folder, into a folder whose listing the job read at
// its start and found the destination's name free in; `part` is what the
// listing showed of the part file (none: not there). Neither is looked at
// again before the bytes go. Something that takes the name meanwhile is
// never replaced: the upload fails with kTakenMeanwhileStart and removes
// its part file.
RemoteResult<void> upload_into_listed_folder(const std::string& local, const ServerPath& server,
                                             const std::string& destination, TransferControl& control,
                                             const std::optional<RemoteMeta>& part);

// Tells this thread's uploads that the next one goes to `destination` on
// `server` through upload_into_made_folder or upload_into_listed_folder,
// with neither the name nor its part file there: the upload before it
// opens that part file as it names its own file, in the same round trip
// where the protocol lets requests queue. The file before it is done only
// once its own rename is answered. Given the plain local file it sends
// (`local`), a small one may go whole into its part file beside that
// rename, where the server takes requests side by side; the upload then
// finds its bytes there. clear_next_upload forgets it and lets go of a
// part file opened or sent ahead and not taken (removing it while empty,
// or while it holds just what was sent).
void announce_next_upload(const ServerPath& server, std::string_view destination, std::string_view local = {});
void clear_next_upload();
// Forgets only the announcement.
void forget_next_upload();

// For tests only: called on the uploading thread just before a complete
// part file takes its name (`destination`).
void set_before_naming_hook(std::function<void(std::string_view destination)> hook);
// For tests only: called on the transferring thread after each chunk a
// transfer moved, with its byte count.
void set_chunk_hook(std::function<void(std::uint64_t chunk)> hook);

// What upload_if_free did: found the destination taken (its facts; nothing
// was sent and nothing is left there), or sent the file (the outcome).
struct FreeUpload {
    std::optional<RemoteMeta> taken;
    RemoteResult<void> sent;
};
// Looks at a server destination and its part file and, when nothing is
// at the destination, sends a plain local file as upload_file does; where
// the protocol lets requests queue, the look and the part file's opening
// share one round trip. Gives nothing when it couldn't tell (the caller
// goes the long way: a look, then upload_file).
std::optional<FreeUpload> upload_if_free(const std::string& local, const ServerPath& server,
                                         const std::string& destination, TransferControl& control);

// The server's facts (size, time, permissions) of the file this thread
// sent last with upload_file, as they were when it took its name, when
// that file is `destination` on `server`; handed out once.
std::optional<RemoteMeta> take_sent_facts(const ServerPath& server, std::string_view destination);

// What the look at a file sent found under its final name.
struct SentFileLook {
    std::string address;                // the destination's address
    std::optional<RemoteMeta> there;    // the server's facts of it, when it could say
    std::optional<std::string> changed; // why it isn't the file sent, in a sentence
};
// While one lives on a thread (the innermost, where they nest), the
// uploads of that thread leave the look
// at each file under its final name (that it is the size and time they
// sent: another computer's copy may write the same part file) to `check`,
// which a job calls once at its end: one listing per folder where several
// files went, a look at each one alone. Without one, each upload looks as
// it ends.
class SentFilesCheck {
public:
    // What an upload leaves for the look.
    struct SentFile;
    SentFilesCheck();
    ~SentFilesCheck();
    SentFilesCheck(const SentFilesCheck&) = delete;
    SentFilesCheck& operator=(const SentFilesCheck&) = delete;
    std::vector<SentFileLook> check();
    // The check living on the calling thread (none where none does).
    static SentFilesCheck* current();
    // While one lives on a thread that carries a run of a job's files
    // beside the job's own thread, that thread's uploads leave their looks
    // to `check` (when given), the job's, as the job's own do.
    class Joined {
    public:
        explicit Joined(SentFilesCheck* check);
        ~Joined();
        Joined(const Joined&) = delete;
        Joined& operator=(const Joined&) = delete;

    private:
        SentFilesCheck* outer_;
    };
    void add(SentFile file);
    // Forgets the files sent into `folder` on `server` and below it: a
    // folder the job made and removed again holds nothing to look at.
    void forget_below(const ServerPath& server, std::string_view folder);

private:
    struct Files;
    std::unique_ptr<Files> files_;
    void* outer_;
};

// Fetches the server file `source` (whose facts are `meta`) to the local
// path through a local part file, replacing what is there once complete.
RemoteResult<void> download_file(const ServerPath& server, const std::string& source, const std::string& local,
                                 const RemoteMeta& meta, TransferControl& control);

// Uploads the temporary copy of a server-to-server file, first taking back
// the bytes its download counted, so the file counts once.
RemoteResult<void> upload_temp_copy(TransferControl& control, std::uint64_t size, const std::string& copy,
                                    const ServerPath& server, const std::string& destination, bool* replaced = nullptr);

// A number no other temporary item of this run gets: the clock's
// nanoseconds, the process id and a counter, in decimal.
std::string unique_number();

}  // namespace quill
