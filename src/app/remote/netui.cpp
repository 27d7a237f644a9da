/*
 * Turns what was typed into a mounted folder or a sentence to show. map_network_share refuses
 * server addresses, parses the share, checks for GVfs and only then mounts, with a callback that
 * asks for a password. That question waits for the window's answer, so it must not run on the
 * interface's thread; map_share_job gives it one of its own and sends the outcome.
 */
#include "app/remote/netui.hpp"

#include <fmt/format.h>

#include "app/browser/addr.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "platform/netshares.hpp"

namespace quill {

std::expected<std::string, std::string> map_network_share(std::string_view typed) {
    const std::string text(trim_unicode(typed));
    const std::string lower = ascii_lower(text);
    for (std::string_view scheme : {"sftp://", "ftp://", "ftps://", "webdav://", "dav://", "davs://"})
        if (lower.starts_with(scheme))
            return std::unexpected(std::string("That looks like a server address, but Quillaton can't read it, and it "
                                               "isn't a network share. Check how it is written."));
    const auto share = parse_share_address(text);
    if (!share) return std::unexpected(std::string("Type a location like smb://server/share."));
    if (share->share.empty()) return std::unexpected(std::string("Name a share too, like smb://server/share."));
    const std::string uri = platform::share_uri(share->server, share->share);
    if (!platform::gvfs_smb_available())
        return std::unexpected(fmt::format("Couldn't connect to {}: GVfs isn't available.", uri));
    const auto ask = [&](bool again) -> std::optional<platform::ShareLogin> {
        // again goes into the question so that it can say the last password failed. An answer
        // other than text, such as Cancel, gives no login.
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

void map_share_job(std::string typed, Sender<ConnectResult> result) {
    spawn_detached("vornik-share", [typed = std::move(typed), result = std::move(result)] {
        auto folder = map_network_share(typed);
        if (folder) result.send(ConnectedTo{std::move(*folder)});
        else result.send(ConnectFailed{std::move(folder.error())});
    });
}

}  // namespace quill
