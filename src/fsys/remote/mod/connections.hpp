#pragma once
// The process-wide table of server connections. Every thread that asks for
// a server gets the one connection of its lane; transfers running side by
// side and the edit sender ask on lanes of their own. A connection that
// died is replaced when it is next asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

// This thread's lane: 0 by default, 1 to 8 for running transfers, 200 for
// the edit sender.
std::uint8_t connection_lane();
void set_connection_lane(std::uint8_t lane);

// Sets a lane for as long as it lives, then puts the earlier one back.
class LaneScope {
public:
    explicit LaneScope(std::uint8_t lane) : previous_(connection_lane()) { set_connection_lane(lane); }
    ~LaneScope() { set_connection_lane(previous_); }
    LaneScope(const LaneScope&) = delete;
    LaneScope& operator=(const LaneScope&) = delete;

private:
    std::uint8_t previous_;
};

struct SiteSettings {
    std::optional<std::string> key_file;
    bool allow_unencrypted = false;
};

// Opens a signed-in backend for a server of one kind (the key file for
// SFTP only); the protocol clients install theirs.
using Connector =
    std::function<RemoteResult<std::shared_ptr<RemoteFs>>(const ServerPath&, const std::optional<std::string>&)>;
void set_connector(RemoteKind kind, Connector connector);

// The calling thread's shared connection to the server (its identity),
// connecting when there is none or it died.
RemoteResult<std::shared_ptr<RemoteFs>> connection_for(const ServerPath& server);
// A new connection wrapped in the listing cache, asking first whether to
// connect without encryption where that applies.
RemoteResult<std::shared_ptr<RemoteFs>> connect(const ServerPath& server);
// Empties the calling thread's slot for the server: the next request connects anew.
void forget_connection(const ServerPath& server);
// Tests only: runs on forget_connection's thread once it has found the slot
// and is about to wait for it (an empty function removes it).
void set_forget_wait_hook(std::function<void()> hook);
// Drops every connection of the path's server, on every lane; holders keep theirs.
void disconnect_server(std::string_view path);
// Root texts of the servers with a live connection, sorted, once each.
// Never waits for a connect in progress (the interface calls it while drawing).
std::vector<std::string> connected_servers();

// Stores a site's settings under its root text (typed address text).
void remember_site_settings(std::string_view address, SiteSettings settings);
std::optional<SiteSettings> site_settings_for(std::string_view root_text);

// The path form of the folder to show when a server is opened (its start
// folder for the root), or the text to show.
std::expected<std::string, std::string> resolve_server_folder(std::string_view path);
// The site form's Test: connects afresh, lists the folder, says how it went.
std::string test_connection(const std::optional<std::string>& address_path);

}  // namespace quill
