#pragma once
// Where a run that was killed left hidden part files. A copy onto a file
// system without unnamed files writes under a hidden name in the
// destination's folder (PendingFile, file_ops.hpp); before it makes the
// first one in a folder, the run notes that folder in a journal of its own,
// which it holds locked for as long as it runs. A later start reads the
// journals whose lock is free (their runs have ended, killed or not),
// removes the part files in the folders they name that nobody writes any
// more (remove_stale_part_files, replace_file.hpp), and removes the
// journals.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill::platform {

// Removes the journals in `folder` of runs that have ended, after removing
// the abandoned part files in the folders they name; the journals of runs
// still going stay. Gives how many part files went.
std::size_t sweep_part_file_journals(const std::string& folder);

// Starts this run's journal in `folder` (made when missing): the folders
// noted from now on go into it. Without a journal nothing is noted. False
// when it can't be made.
bool start_part_file_journal(const std::string& folder);

// Notes the folder open as `dirfd` in this run's journal, once per folder.
void note_part_folder(int dirfd);

// A transfer's hold on one part file (on a server or on this computer),
// kept beside the journals as a small record named for the part file's key
// (its server and path, or its local path). The record is locked while
// this run writes the part file, so another run sees it and leaves the file
// alone; when the run ends without finishing the file (it failed, or was
// killed) the record stays with the facts this run wrote into it, for the
// next copy to judge whether the part file may be carried on. Without a
// journal (none started) the hold is unrecorded and guards only this run.
class TransferPartHold {
public:
    TransferPartHold() = default;
    TransferPartHold(TransferPartHold&& other) noexcept;
    TransferPartHold& operator=(TransferPartHold&& other) noexcept;
    TransferPartHold(const TransferPartHold&) = delete;
    TransferPartHold& operator=(const TransferPartHold&) = delete;
    // Lets go, leaving the record as it stands.
    ~TransferPartHold();

    // What the record said when it was taken: the facts of a writer that
    // has ended; empty when there was none (or it was cut short).
    const std::string& left() const { return left_; }
    // Replaces what the record says.
    void note(std::string_view facts);
    // The part file is gone (it took its name, or was removed): the record
    // goes as well.
    void finish();

private:
    friend std::optional<TransferPartHold> hold_transfer_part(std::string_view key);
    int fd_ = -1;
    std::string path_, key_, left_;
};

// Takes the hold on the part file `key`; nothing while another run (or
// another hold of this one) has it.
std::optional<TransferPartHold> hold_transfer_part(std::string_view key);

}  // namespace quill::platform
