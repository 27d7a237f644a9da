/*
 * Keeps the list of saved sites in step with the keychain and with the group names. Each site's
 * address is reduced to an account, and accounts decide whether a deleted site's password is still
 * needed. Groups have no list of their own: a group exists as long as a site carries its name, so
 * renaming rewrites the sites and the names are gathered from them.
 */
#include "app/files/remote_windows.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace quill {

std::optional<KeychainAccount> keychain_account(std::string_view url) {
    auto server = parse_server_path(url);
    if (!server) return std::nullopt;
    return KeychainAccount{server->kind, server->user, server->host, server->port};
}

std::optional<std::string> delete_saved_site(std::vector<SavedSite>& sites, std::size_t index,
                                             const std::function<void(const KeychainAccount&)>& forget) {
    if (index >= sites.size()) return std::nullopt;
    SavedSite removed = std::move(sites[index]);
    sites.erase(sites.begin() + static_cast<std::ptrdiff_t>(index));
    const auto account = keychain_account(removed.url);
    if (account && forget) {
        // The site is already out of the list here, so it can't count as its own user. A remaining
        // address that doesn't parse gives no account and so never matches.
        const bool still_used = std::any_of(sites.begin(), sites.end(), [&](const SavedSite& s) {
            return keychain_account(s.url) == account;
        });
        if (!still_used) forget(*account);
    }
    return removed.group;
}

namespace {

}  // namespace

// With "Work" typed over as " /Clients/ ", "Work" becomes "Clients" and "Work/EU" becomes
// "Clients/EU"; "Workshop" stays, as the prefix ends in "/". An empty new name ungroups "Work" and
// lifts "Work/EU" to "EU". `old_name` must not view a group string inside `sites`, which the loop
// overwrites while still comparing.
std::string rename_site_group(std::vector<SavedSite>& sites, std::string_view old_name, std::string_view typed) {
    std::string_view t = trim_unicode(typed);
    while (!t.empty() && t.front() == '/') t.remove_prefix(1);
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    const std::string fresh(t);
    const std::string prefix = std::string(old_name) + "/";
    for (SavedSite& s : sites) {
        if (s.group == old_name) {
            s.group = fresh;
        } else if (s.group.starts_with(prefix)) {
            const std::string rest = s.group.substr(prefix.size());
            s.group = fresh.empty() ? rest : fresh + "/" + rest;
        }
    }
    return fresh;
}

std::vector<std::string> site_group_names(const std::vector<SavedSite>& sites) {
    std::vector<std::string> names;
    for (const SavedSite& s : sites)
        if (!s.group.empty()) names.push_back(s.group);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace quill
