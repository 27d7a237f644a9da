/*
 * Mounts SMB shares and keeps the list of those to mount again at start. Mounting can wait for the
 * network and for a password, so it runs on detached threads that answer through channels, and the
 * interface polls these once a frame. A mounter passed in takes the place of the GVfs one
 * throughout. Shares are compared through share_root_uri, which brings the spellings of an address
 * to one form, so the list functions agree on what counts as the same share.
 */
#include "app/files/netui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/files/files_env.hpp"
#include "app/browser/addr.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "gui/frame.hpp"
#include "platform/netshares.hpp"

namespace quill {

using namespace std::chrono_literals;

// Blocks until the mount succeeds or fails, including any password question, so it belongs on a
// worker thread, as in map_share_job. The address is checked in full before GVfs is looked for, so
// a mistyped one gets its own message.
std::expected<std::string, std::string> map_network_share(std::string_view typed) {
    const std::string text(trim_unicode(typed));
    // Used for the scheme test alone; the address is parsed with its letter case as typed.
    const std::string lower = quill::lower(text);
    for (std::string_view scheme : {"sftp://", "ftp://", "ftps://", "webdav://", "dav://", "davs://"})
        if (lower.starts_with(scheme))
            return std::unexpected(std::string("That looks like a server address, but Quillaton can't read it, and it "
                                               "isn't a network share. Check how it is written."));
    const auto share = parse_share_address(text);
    if (!share) return std::unexpected(std::string("Type a location like smb://server/share."));
    if (share->share.empty()) return std::unexpected(std::string("Name a share too, like smb://server/share."));
    const std::string uri = platform::share_uri(share->server, share->share);
    if (!platform::gvfs_smb_available())
        return std::unexpected(fmt::format("Couldn't connect to {}: GVfs doesn't handle smb:// shares here. Install gvfs-backends.", uri));
    // Called back by mount_share when it needs a login. Any answer other than text gives no login.
    const auto ask = [&](bool again) -> std::optional<platform::ShareLogin> {
        RemoteAnswer answer = ask_user(RemoteQuestion{RemoteQuestion::Password{uri, again}});
        auto* text_answer = std::get_if<RemoteAnswer::Text>(&answer.value);
        if (!text_answer) return std::nullopt;
        platform::ShareLogin login{std::move(text_answer->value), text_answer->remember};
        return login;
    };
    auto mounted = platform::mount_share(uri, ask);
    if (!mounted) return std::unexpected(fmt::format("Couldn't connect to {}: {}", uri, mounted.error().message));
    return *mounted;
}

ShareMounter or_gvfs(ShareMounter mount) { return mount ? std::move(mount) : ShareMounter(map_network_share); }

void map_share_job(std::string typed, ShareMounter mount, Sender<ConnectResult> result) {
    // The closure owns the text, the mounter and the sender, so the caller needn't outlive the
    // job.
    spawn_detached("vornik-share", [typed = std::move(typed), mount = or_gvfs(std::move(mount)), result = std::move(result)] {
        auto folder = mount(typed);
        if (folder) result.send(ConnectedTo{std::move(*folder)});
        else result.send(ConnectFailed{std::move(folder.error())});
    });
}

// --- the shares mounted again at start ---------------------------------------

std::optional<std::string> share_root_uri(std::string_view address) {
    // An address that names a server but no share gives none, as there is nothing to mount.
    const auto share = parse_share_address(address);
    if (!share || share->share.empty()) return std::nullopt;
    // Escaped and plain spellings of one share are kept as one.
    return platform::share_uri(percent_decode_text(share->server), percent_decode_text(share->share));
}

namespace {

// Server and share names are not case-sensitive on SMB.
bool same_share(std::string_view a, std::string_view b) {
    // A text that names no share equals nothing, not even itself, so forget_share can't remove
    // such an entry.
    const auto ra = share_root_uri(a), rb = share_root_uri(b);
    return ra && rb && lower(*ra) == lower(*rb);
}

}  // namespace

void remember_share(std::vector<std::string>& shares, std::string_view address) {
    const auto uri = share_root_uri(address);
    if (!uri) return;
    if (std::any_of(shares.begin(), shares.end(), [&](const std::string& s) { return same_share(s, *uri); })) return;
    shares.push_back(*uri);
}

bool forget_share(std::vector<std::string>& shares, std::string_view address) {
    const auto before = shares.size();
    // Removes every entry that names the share, whatever its letter case or escaping.
    std::erase_if(shares, [&](const std::string& s) { return same_share(s, address); });
    return shares.size() != before;
}

std::vector<platform::NetConnection> with_shares_to_reconnect(std::vector<platform::NetConnection> listed,
                                                              const std::vector<std::string>& shares) {
    // Marks where the real connections end, so that the entries appended below aren't taken for
    // connected ones.
    const std::size_t connected = listed.size();
    for (const std::string& share : shares) {
        // The end is worked out anew for each share because push_back may move the vector's
        // storage.
        const auto known = std::find_if(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(connected),
                                        [&](const platform::NetConnection& c) { return same_share(c.remote_name, share); });
        if (known != listed.begin() + static_cast<std::ptrdiff_t>(connected)) continue;
        // Also covers the entries just appended, so a share written twice in the list appears
        // once.
        if (std::any_of(listed.begin(), listed.end(), [&](const auto& c) { return c.path == share; })) continue;
        listed.push_back(platform::NetConnection{share, share, true});
    }
    return listed;
}

// The scheme is required as well: a path in another form fails even if it could be read as a
// share.
bool is_share_to_reconnect(std::string_view path) { return lower(path).starts_with("smb://") && share_root_uri(path); }

// A failure doesn't stop the loop. With three failures the text is the first one's followed by "(2
// more shares couldn't be reconnected.)"; with two it says "1 more share".
std::optional<std::string> reconnect_shares(const std::vector<std::string>& shares, const ShareMounter& mount) {
    std::optional<std::string> first;
    std::size_t others = 0;
    for (const std::string& share : shares) {
        auto mounted = mount(share);
        if (mounted) continue;
        fmt::print(stderr, "network shares: reconnecting {}: {}\n", share, mounted.error());
        if (!first) first = mounted.error();
        else ++others;
    }
    if (!first || others == 0) return first;
    return fmt::format("{} ({} more {} couldn't be reconnected.)", *first, others, others == 1 ? "share" : "shares");
}

void share_reconnect_upkeep(FilesEnv& app, const gui::Frame& frame) {
    FilesState& files = app.files;
    ShareReconnect& r = app.remote.reconnect;
    if (!r.started) {
        // Set before anything can fail, so an empty list or a thread that can't start isn't tried
        // again on the next frame.
        r.started = true;
        // A copy, because the thread reads it while the preferences may change.
        const std::vector<std::string> shares = files.prefs.reconnect_shares;
        if (shares.empty()) return;
        ShareMounter mount = or_gvfs(app.remote.mount_share);
        auto [tx, rx] = make_channel<std::optional<std::string>>();
        try {
            spawn_detached("vornik-reshare", [shares, mount = std::move(mount), tx = std::move(tx)] {
                tx.send(reconnect_shares(shares, mount));
            });
        } catch (const std::system_error& e) {
            app.ops.status = StatusMessage{fmt::format("Couldn't reconnect the network shares: {}", e.what()), true};
            return;
        }
        r.outcome = std::move(rx);
    }
    if (!r.outcome) return;
    // The outer optional tells whether the job has answered, the inner one whether there is a
    // failure to show.
    if (auto text = r.outcome->try_recv()) {
        if (*text) app.ops.status = StatusMessage{std::move(**text), true};
        r.outcome.reset();
        spawn_network_listing(app);
    } else if (r.outcome->disconnected()) {
        // The thread ended without an answer; dropping the receiver stops the polling.
        r.outcome.reset();
    } else {
        // Without this the outcome could wait unseen until some input causes a frame.
        frame.request_repaint_after(100ms);
    }
}

void mount_change_then_list(FilesEnv& app, std::function<Result<void>()> change) {
    auto [tx, rx] = make_channel<std::optional<std::string>>();
    // The receiver is registered before the thread starts, so the answer has a place to go however
    // soon it comes.
    app.places.action_receivers.push_back(std::move(rx));
    spawn_network_listing(app.files, [tx = std::move(tx), change = std::move(change)] {
        // The change runs on the listing thread, so it must not touch interface state. Its outcome
        // is sent before the listing begins, so a failure can be shown without waiting for that,
        // and the listing is made either way.
        auto done = change();
        tx.send(done ? std::nullopt : std::optional<std::string>(done.error().message));
        return platform::list_network_connections();
    });
}

}  // namespace quill
