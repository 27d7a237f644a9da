#pragma once
// Server files edited in programs outside this one. Opening a server file
// fetches a private local copy and registers it; a background sender looks
// at every copy once a second and, once a save has held still for a whole
// check, sends it back through a part file, asking first when the
// server's copy changed since it was fetched. What the sender did reaches
// the interface as notices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

struct EditNotice {
    std::string text;
    bool problem = false;  // false for a send that worked
    bool operator==(const EditNotice&) const = default;
};

// What the Transfers panel lists for one file being edited.
struct EditSessionSummary {
    std::string server_path;
    std::string local_path;
    std::optional<std::string> last_problem;
    std::uint32_t times_sent = 0;
    bool sending = false;
};

// The local copy of a server file, fetched into its own edit folder and
// watched from then on; a file already being edited gives its copy as it
// is, changes and all, and fetches nothing. A copy left by an earlier run
// that differs from the server's is kept beside it as "name (unsent).ext"
// before the fresh copy is fetched.
RemoteResult<std::string> start_editing(const std::string& server_path);

// The files being edited, in the order they were opened.
std::vector<EditSessionSummary> edit_sessions();

// Stops watching the file; its local copy stays where it is.
void forget_edit(const std::string& server_path);

// Every notice since the last call, oldest first.
std::vector<EditNotice> take_edit_notices();
// Adds a notice as the sender does.
void post_edit_notice(EditNotice notice);

// One round of the sender: the change test for every copy, then the sends
// of the copies whose save held still since the last round. The sender's
// thread calls it every second.
void send_back_saved_edits();
// The rounds the sender's thread has finished, for a test to wait on whole
// rounds rather than on a time.
std::uint64_t edit_sender_rounds();

}  // namespace quill
