#include "app/browser/addr.hpp"

#include <unicode/uchar.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/walk.hpp"
#include "platform/folders.hpp"
#include "platform/trash.hpp"

namespace quill {
namespace {

constexpr const char* kSchemesText =
    "Quillaton opens sftp://, ftp://, ftps://, dav:// and davs:// (or https://) addresses, smb:// shares and file:// "
    "paths.";
constexpr const char* kTypeShare = "Type smb://server/share.";

bool iequal(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// "key=value,key=value" after the "smb-share:" of a GVfs mount's name.
std::optional<std::vector<std::pair<std::string, std::string>>> gvfs_keys(std::string_view name) {
    // For "smb-share:server=nas,share=media" the result is {server, nas} and {share, media}. Keys
    // are lowered and values kept as they are; an item without "=" is skipped. No value at all
    // means the name isn't an SMB mount, which differs from an empty list.
    constexpr std::string_view kPrefix = "smb-share:";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    std::vector<std::pair<std::string, std::string>> keys;
    while (!name.empty()) {
        const auto comma = name.find(',');
        const std::string_view item = name.substr(0, comma);
        const auto eq = item.find('=');
        if (eq != std::string_view::npos) keys.emplace_back(lower(item.substr(0, eq)), std::string(item.substr(eq + 1)));
        if (comma == std::string_view::npos) break;
        name.remove_prefix(comma + 1);
    }
    return keys;
}

// The host and port of "host[:port]" (an IPv6 literal keeps its brackets).
std::pair<std::string, std::string> host_and_port(std::string_view server) {
    // The last colon starts a port only if no "]" follows it. "[::1]:445" splits into "[::1]" and
    // "445", while in "[::1]" the last colon lies inside the brackets and the whole text is the
    // host.
    const auto colon = server.rfind(':');
    if (colon == std::string_view::npos || server.find(']', colon) != std::string_view::npos) return {std::string(server), ""};
    return {std::string(server.substr(0, colon)), std::string(server.substr(colon + 1))};
}

// An empty rest returns the mount folder itself, unchanged.
std::string with_rest(std::string folder, std::string_view rest) {
    if (rest.empty()) return folder;
    return join(folder, rest);
}

TypedPlace dir(std::string path) { return TypedPlace{Location::folder(std::move(path)), {}}; }
TypedPlace message(std::string text) { return TypedPlace{std::nullopt, std::move(text)}; }

TypedPlace file_address(std::string_view typed) {
    std::string_view rest = typed.substr(7);  // after "file://"
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequal(host, "localhost"))
        return message(fmt::format("file://{}/ names another computer: open its share as smb://{}/share instead.",
                                   utf8_lossy(host), utf8_lossy(host)));
    const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // Decoding comes before normalising, so that dots and slashes written as escapes are resolved
    // with the rest of the path.
    auto decoded = percent_decode_strict(path);
    if (!decoded) return message("That file:// address holds a broken %-escape.");
    return dir(normal(*decoded));
}

}  // namespace

std::optional<ShareAddress> parse_share_address(std::string_view text) {
    text = trim_unicode(text);
    std::string rest;
    if (text.size() >= 6 && (text.starts_with("smb://") || text.starts_with("SMB://"))) {
        rest = std::string(text.substr(6));
    } else if (text.size() >= 2 && (text.starts_with("\\\\") || text.starts_with("//"))) {
        rest = std::string(text.substr(2));
        // From here on only "/" separates the parts, so both spellings of a share go through the
        // same code.
        for (char& c : rest)
            if (c == '\\') c = '/';
    } else {
        return std::nullopt;
    }
    // A user name goes, but only from the server part: an "@" in a folder
    // name further on is part of that name.
    const auto first_slash = rest.find('/');
    // The search runs backwards from the first slash: in "me@nas/a@b" it finds the "@" at 2 and
    // leaves "nas/a@b". Taking the last "@" before the slash lets a user name contain one itself.
    const auto at = rest.rfind('@', first_slash == std::string::npos ? std::string::npos : first_slash);
    if (at != std::string::npos && (first_slash == std::string::npos || at < first_slash)) rest.erase(0, at + 1);
    ShareAddress out;
    const auto slash = rest.find('/');
    out.server = rest.substr(0, slash);
    if (out.server.empty()) return std::nullopt;
    if (slash == std::string::npos) return out;
    const std::string after = rest.substr(slash + 1);
    const auto next = after.find('/');
    out.share = after.substr(0, next);
    if (next != std::string::npos) {
        // Trailing slashes go, so "media/" and "media" both leave an empty rest and open the mount
        // folder itself.
        out.rest = after.substr(next + 1);
        while (!out.rest.empty() && out.rest.back() == '/') out.rest.pop_back();
    }
    return out;
}

// Finds the folder where the share is mounted and adds the rest of the path to it. GVfs mounts are
// tried before cifs ones and the first match wins. Nothing gets mounted here: without a match the
// answer is a message with the command to run.
TypedPlace share_folder(const ShareAddress& share, const TypedPathLookups& lookups) {
    if (share.share.empty()) return message(kTypeShare);
    const auto [host, port] = host_and_port(share.server);
    // A GVfs mount: "smb-share:server=S,share=SH" with its keys in any order.
    if (lookups.list_names) {
        for (const std::string& name : lookups.list_names(lookups.gvfs_folder)) {
            auto keys = gvfs_keys(name);
            if (!keys) continue;
            std::string k_server, k_share, k_port;
            for (const auto& [k, v] : *keys) {
                if (k == "server") k_server = v;
                else if (k == "share") k_share = v;
                else if (k == "port") k_port = v;
            }
            // 445 is the standard SMB port, so leaving it out on either side means the same as
            // writing it. "nas" fits a mount with no port or with 445, and "nas:445" fits a mount
            // with no port; "nas:8445" fits only a mount that names 8445.
            const bool port_fits = port.empty() ? (k_port.empty() || k_port == "445") : (k_port == port ||
                                                                                          (k_port.empty() && port == "445"));
            if (iequal(k_server, host) && iequal(k_share, share.share) && port_fits)
                return dir(with_rest(lookups.gvfs_folder + "/" + name, share.rest));
        }
    }
    // A cifs mount of //S/SH.
    for (const platform::MountEntry& m : lookups.mounts) {
        if (m.fs_type != "cifs" && m.fs_type != "smb3") continue;
        // The source may be written with slashes at its end, which would spoil the comparison. The
        // two leading ones are kept.
        std::string source = m.source;
        while (source.size() > 2 && source.back() == '/') source.pop_back();
        if (iequal(source, "//" + host + "/" + share.share)) return dir(with_rest(m.mount_point, share.rest));
    }
    const std::string address = fmt::format("smb://{}/{}", utf8_lossy(share.server), utf8_lossy(share.share));
    return message(fmt::format("{} isn't mounted. Mount it first: gio mount {}", address, address));
}

// The order of the tests matters, because each one takes text that a later one would read
// differently. The result holds either a location or a message; empty input gives an empty
// message.
TypedPlace parse_typed_path(std::string_view typed, std::string_view folder, const TypedPathLookups& lookups) {
    const std::string_view text = unquote_typed(typed);
    if (text.size() == 7 && iequal(text, "This PC")) return TypedPlace{Location::computer(), {}};
    if (text.empty()) return message("");
    // Has to come before the "://" test below, which answers any scheme it doesn't know with the
    // list of supported ones.
    if (auto server = parse_server_url(text)) return dir(*server);
    // Used only to recognise the scheme. Names are cut from `text`, since folder names must keep
    // their letter case.
    const std::string lower = quill::lower(text);
    if (lower.find("://") != std::string::npos) {
        if (lower.starts_with("smb://")) {
            // "Smb://" is no share address to the share reader: take the
            // scheme as lower case here, the rest as typed.
            auto share = parse_share_address("smb://" + std::string(text.substr(6)));
            return share ? share_folder(*share, lookups) : message(kTypeShare);
        }
        if (lower.starts_with("file://")) return file_address(text);
        return message(kSchemesText);
    }
    if (text.starts_with("\\\\")) {
        auto share = parse_share_address(text);
        return share ? share_folder(*share, lookups) : message(kTypeShare);
    }
    // Whatever is left is a path, read relative to `folder`. This includes text starting with
    // "//", as only the backslash form is taken for a share above.
    return dir(read_typed_folder(text, folder, lookups));
}

// Not base/path's parent and name: a typed "/a/" asks for the names in "/a",
// so the name after a trailing "/" is empty here.
std::optional<std::pair<std::string, std::string>> split_for_completion(std::string_view text,
                                                                        const TypedPathLookups& lookups) {
    // Variables are expanded first, so a slash that comes out of one counts as a separator. "/a/b"
    // gives "/a" and "b", "/a//" gives "/a" and an empty name, and a bare "b" gives nothing.
    const std::string expanded = expand_path_vars(text, lookups);
    const auto sep = expanded.rfind('/');
    if (sep == std::string::npos) return std::nullopt;
    std::string name = expanded.substr(sep + 1);
    std::size_t end = sep;
    while (end > 0 && expanded[end - 1] == '/') --end;
    // Only slashes stood before the name, as in "/us", so the folder is the root and not an empty
    // string.
    if (end == 0) return std::pair{std::string("/"), std::move(name)};
    return std::pair{expanded.substr(0, end), std::move(name)};
}

// The longest start all names share when letter case is ignored, in the spelling of the first
// name: "Download" and "downtown" give "Down". A single name comes back whole.
std::string common_prefix(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    const std::string& first = names.front();
    std::size_t best = first.size();  // in bytes of the first name
    for (std::size_t n = 1; n < names.size(); ++n) {
        const std::string& other = names[n];
        // Each name has its own offset, because two letters that differ only in case can take a
        // different number of bytes in UTF-8.
        std::size_t i = 0, j = 0;
        while (i < first.size() && j < other.size() && i < best) {
            std::size_t ni = i, nj = j;
            const char32_t a = decode_utf8(first, ni), b = decode_utf8(other, nj);
            if (u_tolower(static_cast<UChar32>(a)) != u_tolower(static_cast<UChar32>(b))) break;
            // Moves on at least one byte even if decoding didn't advance, so the loop ends on any
            // input.
            i = ni > i ? ni : i + 1;
            j = nj > j ? nj : j + 1;
        }
        // `best` can only shrink, and the inner loop stops at it, so later names are compared no
        // further than the earlier ones agreed.
        best = std::min(best, i);
    }
    return first.substr(0, best);
}

}  // namespace quill
