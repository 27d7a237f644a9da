#pragma once
// What the remote layer knows about a server, in two windows: the
// connection log of one server with its round trip, and the Properties of
// one server item with its permissions editor.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

struct RemoteEnv;
namespace gui {
struct Frame;
}

// --- the connection log ----------------------------------------------------

// "Round trip: about {} ms" (whole milliseconds, rounded down), or none.
std::optional<std::string> round_trip_text(std::optional<std::chrono::nanoseconds> trip);
// "{%H:%M:%S}  {text}" in local time.
std::string log_line_text(const LogLine& line);
// Opens the log window of a server (any address of it).
void open_connection_log(RemoteEnv& app, std::string_view address);

// --- Properties and permissions -------------------------------------------

// What a permission change reports: the items changed, or the error.
struct PermissionResult {
    std::uint64_t changed = 0;
    std::optional<std::string> error;
};

struct RemotePropsState {
    std::string path;
    std::optional<Receiver<ServerItemFacts>> facts_job;
    std::optional<RemoteMeta> meta;
    std::optional<std::string> link_target;
    std::optional<std::string> error;
    std::uint32_t bits = 0;
    std::string octal;
    bool recursive = false;
    std::optional<Receiver<PermissionResult>> permission_job;
    std::optional<PermissionResult> result;
};

// The bits of typed octal text ("+" allowed in front, digits 0 to 7 only,
// masked with 0o7777); none for empty or other text.
std::optional<std::uint32_t> parse_octal_text(std::string_view text);
// "rwxr-x---": owner, group, others (the 0o7000 bits aren't shown).
std::string symbolic_mode(std::uint32_t bits);
// The bits in octal without leading zeros.
std::string octal_text(std::uint32_t bits);
// Folders also get Run wherever they have Read.
inline std::uint32_t folder_bits(std::uint32_t bits) { return bits | ((bits >> 2) & 0111); }
// "✔ Changed." for fewer than 2 items, else "✔ Changed {} items.".
std::string permission_result_text(std::uint64_t changed);
// Apply has something to do: the server reported the item's bits, and the
// bits differ or the change goes inside. Without reported bits there is
// nothing to start from, so Apply stays off.
bool permission_apply_enabled(const RemotePropsState& state);

// The line under boxes the server gave no bits for.
inline constexpr const char* kPermissionsUntold = "The server doesn't say what the permissions are.";

// The rows of the grid: label and value; the Permissions row is left to the editor.
std::vector<std::pair<std::string, std::string>> remote_property_rows(const RemotePropsState& state);

// The worker body: sets the bits on the item (and inside a folder, the
// contents first, the folder last) and logs the change.
PermissionResult set_permissions_job(const std::string& path, std::uint32_t bits, bool recursive);

// Opens Properties of a server item and starts reading its facts.
void open_remote_properties(RemoteEnv& app, const std::string& path);
// Takes the facts and a permission result when they came.
void remote_props_upkeep(RemotePropsState& state, const gui::Frame& frame);

// Both windows for this frame.
void server_windows_frame(RemoteEnv& app, gui::Frame& frame);

}  // namespace quill
