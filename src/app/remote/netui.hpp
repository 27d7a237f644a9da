#pragma once
// Network shares from the Connect to Server dialog: the typed share read
// and mounted through GVfs (the share's password asked through the usual
// sign-in question), in a job of its own.
#include <expected>
#include <string>
#include <string_view>

#include "app/files/job_results.hpp"
#include "base/channel.hpp"

namespace quill {

// The folder to open for a typed share, or the text to show.
std::expected<std::string, std::string> map_network_share(std::string_view typed);
// Mounts on a thread of its own and sends its one result.
void map_share_job(std::string typed, Sender<ConnectResult> result);

}  // namespace quill
