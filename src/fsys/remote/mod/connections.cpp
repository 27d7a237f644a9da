/*
 * Hands out server connections and keeps them for reuse, one for each server and lane.
 * connection_for finds the slot for the calling thread's lane and reuses a live connection, or
 * calls connect, which settles consent for unencrypted kinds, runs the connector registered for
 * the kind and wraps the result in a ListingCacheFs. Connectors must therefore be set before the
 * first connect. Everything shared sits in one table whose mutexes are held briefly, while slot
 * and gate locks may be held as long as a question stays open. The slot lock is taken before the
 * gate lock.
 */
#include "fsys/remote/mod/connections.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/mod/secrets.hpp"

namespace quill {

namespace {

// Belongs to the thread, not to a request: a new thread starts in lane 0, and threads that set the
// same lane share that lane's connection to a server.
thread_local std::uint8_t t_lane = 0;

// Shared ownership lets a request go on using a slot that disconnect_server has already taken out
// of the table.
struct ConnectionSlot {
    std::mutex lock;  // held through a whole connect, questions included
    std::shared_ptr<RemoteFs> connection;
};

// One server's connects, whatever their lane: one at a time, so the user
// is asked about a server once. A request that waited while another one
// connected and asked takes that attempt's failure (the user's Cancel, a
// refused password) rather than asking again.
struct ServerGate {
    std::mutex lock;  // held through a connect, questions included
    // Atomic because connection_for reads it before it holds the gate's lock.
    std::atomic<std::uint64_t> attempts{0};
    std::optional<RemoteError> last_failure;  // of the last attempt, when it asked and failed
};

using SlotKey = std::tuple<std::string, std::string, std::uint16_t, std::uint8_t, std::uint8_t>;
using ServerKey = std::tuple<std::string, std::string, std::uint16_t, std::uint8_t>;

// The path is left out, so all folders of one server share a connection within a lane.
SlotKey slot_key(const ServerPath& s, std::uint8_t lane) {
    return {s.user, s.host, s.port, static_cast<std::uint8_t>(s.kind), lane};
}

// Each mutex guards the members declared between it and the next one. Slots leave the map only
// through disconnect_server; gates stay, so a server's attempt count keeps rising across
// disconnects.
struct Table {
    std::mutex lock;
    std::map<SlotKey, std::shared_ptr<ConnectionSlot>> slots;
    std::map<ServerKey, std::shared_ptr<ServerGate>> gates;
    std::function<void()> before_forget_waits;  // tests only, under `lock`
    std::mutex connector_lock;
    // Indexed by the numeric value of RemoteKind, so a new kind needs a larger array as well.
    std::array<Connector, 5> connectors;
    std::mutex settings_lock;
    std::map<std::string, SiteSettings, std::less<>> settings;
    std::mutex allowed_lock;
    std::set<std::string, std::less<>> allowed_unencrypted;
};

Table& table() {
    static Table* t = new Table();  // kept until exit: workers may still hold slots
    return *t;
}

// Returns a copy, so the lock is released before the connector runs and a slow connect doesn't
// hold up set_connector.
Connector connector_for(RemoteKind kind) {
    std::lock_guard guard(table().connector_lock);
    return table().connectors[static_cast<std::size_t>(kind)];
}

std::string server_who(const ServerPath& s) { return s.user.empty() ? s.host : fmt::format("{}@{}", s.user, s.host); }

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::uint8_t connection_lane() { return t_lane; }
void set_connection_lane(std::uint8_t lane) { t_lane = lane; }

void set_connector(RemoteKind kind, Connector connector) {
    std::lock_guard guard(table().connector_lock);
    table().connectors[static_cast<std::size_t>(kind)] = std::move(connector);
}

// The slot lock and the gate lock are both held while connect runs, and neither can be taken twice
// by one thread. A connector must therefore not call back into connection_for for the same server.
RemoteResult<std::shared_ptr<RemoteFs>> connection_for(const ServerPath& server) {
    std::shared_ptr<ConnectionSlot> slot;
    std::shared_ptr<ServerGate> gate;
    {
        std::lock_guard guard(table().lock);
        auto& held = table().slots[slot_key(server, t_lane)];
        if (!held) held = std::make_shared<ConnectionSlot>();
        slot = held;
        auto& door = table().gates[ServerKey{server.user, server.host, server.port, static_cast<std::uint8_t>(server.kind)}];
        if (!door) door = std::make_shared<ServerGate>();
        gate = door;
    }
    // The count must be read before waiting on either lock, since a change during the wait is what
    // shows that another attempt finished meanwhile. With two lanes that both saw 4, a Cancel in
    // the first raises it to 5 and the second returns that failure; a request made afterwards sees
    // 5 from the start and tries for itself.
    const std::uint64_t seen = gate->attempts.load();
    std::lock_guard guard(slot->lock);
    // Checked under the slot lock, so a request that waited for the same lane's connect picks up
    // the finished connection here and never reaches the gate.
    if (slot->connection && slot->connection->is_alive()) return slot->connection;
    slot->connection.reset();
    std::lock_guard one_server(gate->lock);
    if (gate->attempts.load() != seen && gate->last_failure) return std::unexpected(*gate->last_failure);
    auto made = connect(server);
    // An attempt that couldn't ask (background work) answers for itself alone.
    if (!made && !questions_declined()) gate->last_failure = made.error();
    else gate->last_failure.reset();
    // Comes after last_failure is settled, and both happen under the gate's lock, so a waiting
    // request that sees the new count also sees the outcome belonging to it.
    gate->attempts.fetch_add(1);
    if (!made) return made;
    slot->connection = *made;
    return made;
}

// Makes a new connection on each call and stores it nowhere; keeping it in a slot is up to
// connection_for.
RemoteResult<std::shared_ptr<RemoteFs>> connect(const ServerPath& server) {
    const std::string root = server.root_text();
    const std::optional<SiteSettings> settings = site_settings_for(root);
    if (!is_encrypted(server.kind) && !(settings && settings->allow_unencrypted)) {
        bool allowed = false;
        {
            std::lock_guard guard(table().allowed_lock);
            allowed = table().allowed_unencrypted.contains(root);
        }
        if (!allowed) {
            // No table lock is held while the user is asked. A yes is kept under the root text for
            // the rest of the run, so another user or port on the same host is asked about
            // separately, and a no is not kept.
            const RemoteAnswer answer = ask_user(RemoteQuestion{RemoteQuestion::Unencrypted{root}});
            if (!answer.is_yes())
                return remote_fail(RemoteErrorKind::Interrupted,
                                   "Not connected: the connection wouldn't be encrypted.");
            std::lock_guard guard(table().allowed_lock);
            table().allowed_unencrypted.insert(root);
        }
    }
    log_connection_event(server, 0,
                         fmt::format("Connecting to {} ({})\u2026", server_who(server), label(server.kind)));
    const auto started = std::chrono::steady_clock::now();
    RemoteResult<std::shared_ptr<RemoteFs>> backend;
    if (Connector open = connector_for(server.kind))
        backend = open(server, server.kind == RemoteKind::Sftp && settings ? settings->key_file : std::nullopt);
    else
        backend = remote_fail(RemoteErrorKind::Unsupported,
                              fmt::format("{} connections can't be opened: no client for them was set up.",
                                          label(server.kind)));
    // A connector may report success with a null pointer; turning that into an error keeps null
    // from being wrapped and handed to callers.
    if (backend && !*backend) backend = remote_fail(RemoteErrorKind::Other, "the connection couldn't be opened");
    if (!backend) {
        log_connection_event(server, 1, fmt::format("Couldn't connect: {}", remote_error_text(backend.error())));
        return backend;
    }
    log_connection_event(server, 0, fmt::format("Connected in {} ms", whole_ms(std::chrono::steady_clock::now() - started)));
    ServerPath identity = server;
    // The connection serves the whole server, so the folder that happened to be asked for first
    // must not become part of its identity.
    identity.path = "/";
    return std::shared_ptr<RemoteFs>(std::make_shared<ListingCacheFs>(std::move(identity), std::move(*backend)));
}

// Affects only the calling thread's lane. If a connect is under way in that slot, this waits for
// it to end and then drops the connection it made.
void forget_connection(const ServerPath& server) {
    // The slot is copied out and the table let go before the slot is
    // locked: a connect in progress may hold the slot for as long as a
    // question stays open, and the table must stay free meanwhile.
    std::shared_ptr<ConnectionSlot> slot;
    std::function<void()> hook;
    {
        std::lock_guard guard(table().lock);
        auto it = table().slots.find(slot_key(server, t_lane));
        if (it == table().slots.end()) return;
        slot = it->second;
        hook = table().before_forget_waits;
    }
    if (hook) hook();
    // Declared outside the locked block so that a last reference is released, and the connection
    // torn down, after the slot is free again.
    std::shared_ptr<RemoteFs> dropped;
    {
        std::lock_guard guard(slot->lock);
        dropped = std::move(slot->connection);
    }
}

void set_forget_wait_hook(std::function<void()> hook) {
    std::lock_guard guard(table().lock);
    table().before_forget_waits = std::move(hook);
}

// Drops the server's connections in every lane without waiting for any slot. A connect still in
// progress finishes into a slot the table no longer holds, so the next request starts with a new
// one.
void disconnect_server(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return;
    std::vector<std::shared_ptr<ConnectionSlot>> dropped;  // released after the lock
    std::lock_guard guard(table().lock);
    for (auto it = table().slots.begin(); it != table().slots.end();) {
        const SlotKey& k = it->first;
        if (std::get<0>(k) == server->user && std::get<1>(k) == server->host && std::get<2>(k) == server->port &&
            std::get<3>(k) == static_cast<std::uint8_t>(server->kind)) {
            dropped.push_back(std::move(it->second));
            it = table().slots.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> connected_servers() {
    std::vector<std::string> roots;
    std::lock_guard guard(table().lock);
    for (const auto& [key, slot] : table().slots) {
        // Only tries the lock: waiting here would hold the table lock for as long as a connect's
        // question stays open. A slot that is busy is left out of the list.
        std::unique_lock held(slot->lock, std::try_to_lock);
        if (!held.owns_lock() || !slot->connection || !slot->connection->is_alive()) continue;
        // The key's parts follow the order of ServerPath's members.
        ServerPath s{std::get<0>(key), std::get<1>(key), std::get<2>(key), static_cast<RemoteKind>(std::get<3>(key)),
                     "/"};
        roots.push_back(s.root_text());
    }
    std::sort(roots.begin(), roots.end());
    // A server connected in several lanes appears once for each; sorting first puts the repeats
    // side by side for unique.
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

void remember_site_settings(std::string_view address, SiteSettings settings) {
    const auto path = parse_server_url(address);
    if (!path) return;
    const auto server = parse_server_path(*path);
    if (!server) return;
    std::lock_guard guard(table().settings_lock);
    table().settings.insert_or_assign(server->root_text(), std::move(settings));
}

std::optional<SiteSettings> site_settings_for(std::string_view root_text) {
    std::lock_guard guard(table().settings_lock);
    auto it = table().settings.find(root_text);
    if (it == table().settings.end()) return std::nullopt;
    return it->second;
}

// Connects even when the path already names a folder, so a server that can't be reached is
// reported here. Only "/" is replaced by the server's start folder, and it stays "/" when that
// can't be found out.
std::expected<std::string, std::string> resolve_server_folder(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return std::unexpected(std::string("That isn't a server address."));
    auto conn = connection_for(*server);
    if (!conn) return std::unexpected(conn.error().text);
    if (server->path != "/") return std::string(path);
    auto start = (*conn)->start_folder();
    return server->to_path(start ? *start : std::string("/"));
}

std::string test_connection(const std::optional<std::string>& address_path) {
    if (!address_path) return "That isn't an address.";
    const auto server = parse_server_path(*address_path);
    if (!server) return "That isn't a server address.";
    // Calls connect directly, so the test signs in anew instead of passing on a connection that is
    // already open, and what it opens is let go on return.
    auto conn = connect(*server);
    if (!conn) return remote_error_text(conn.error());
    std::string folder = server->path;
    if (folder == "/") {
        auto start = (*conn)->start_folder();
        folder = start ? *start : std::string("/");
    }
    const auto started = std::chrono::steady_clock::now();
    auto listed = (*conn)->list(folder);
    if (!listed) return fmt::format("Connected, but couldn't list {}: {}", folder, remote_error_text(listed.error()));
    // Times the listing alone, not the connect, and shows at least 1 so that a quick answer
    // doesn't read as 0 ms.
    const std::uint64_t ms = std::max<std::uint64_t>(1, whole_ms(std::chrono::steady_clock::now() - started));
    const auto count = static_cast<std::size_t>(std::count_if(
        listed->begin(), listed->end(), [](const RemoteEntry& e) { return e.name != "." && e.name != ".."; }));
    return fmt::format("Connected and signed in. {} lists {} item{} in {} ms.{}", folder, count, count == 1 ? "" : "s",
                       ms, !is_encrypted(server->kind) ? " Not encrypted." : "");
}

}  // namespace quill
