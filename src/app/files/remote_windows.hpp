#pragma once
// What the workspace frame does around the Remote side's windows: deleting
// a saved site (and its saved password once no other site signs in to the
// same account), renaming a group of sites, and the site-group names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/walk.hpp"
#include "saved/places.hpp"

namespace quill {

// The keychain files a password under the scheme, user, host and port.
struct KeychainAccount {
    RemoteKind kind = RemoteKind::Sftp;
    std::string user;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const KeychainAccount&) const = default;
};
std::optional<KeychainAccount> keychain_account(std::string_view url);

// Removes saved site `index` (nothing when there is none); when no
// remaining site signs in to the same account, `forget` is called with it
// to remove the saved password. Gives the removed site's group.
std::optional<std::string> delete_saved_site(std::vector<SavedSite>& sites, std::size_t index,
                                             const std::function<void(const KeychainAccount&)>& forget);

// Renames group `old_name` to the typed name (white space, then "/",
// trimmed at both ends): the group itself and the groups inside it.
// Gives the new name.
std::string rename_site_group(std::vector<SavedSite>& sites, std::string_view old_name, std::string_view typed);

// The groups of the saved sites, sorted by their lower-case forms, with
// neighbouring repeats removed.
std::vector<std::string> site_group_names(const std::vector<SavedSite>& sites);

}  // namespace quill
