#pragma once
// Saved sites and the forms that edit them: the Connect to Server form
// (`ConnectForm`), the Site Manager's form (`SiteForm`) that embeds it, the
// turning of a site into boxes and back, and the order, grouping and Find
// filter of site lists.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/remote/siteimport.hpp"
#include "base/channel.hpp"
#include "fsys/remote/mod/address.hpp"
#include "saved/places.hpp"

namespace quill {


// The form's kind for a network share; 0 to 4 are the server kinds.
inline constexpr std::uint8_t kShareKind = 255;

// The six choices of the Connect to Server dialog's kind picker, share first.
struct KindChoice {
    std::uint8_t kind;
    std::string_view label;
};
inline constexpr KindChoice kKindChoices[] = {
    {kShareKind, "Network share (SMB, through GVfs)"},
    {0, "SFTP (SSH)"},
    {1, "FTP (not encrypted)"},
    {2, "FTPS (FTP over TLS)"},
    {3, "WebDAV (http, not encrypted)"},
    {4, "WebDAV (https)"},
};
std::string_view kind_choice_label(std::uint8_t kind);

// The Connect to Server form; the site form uses its server fields.
struct ConnectForm {
    std::optional<std::size_t> editing;
    std::string server;
    std::string port;
    std::string user;
    std::string folder;
    std::string key;
    std::string name;
    std::uint8_t kind = 0;
    bool focus_server = false;
    std::string share;
    std::string drive_letter;
    std::optional<std::string> error;
    std::optional<SavedSite> pending_site;
    bool reconnect = false;
    bool add_to_list = false;
    bool busy = false;
};

// The last Test's result under the form.
struct TestStatus {
    bool ok = false;
    std::string text;
    bool operator==(const TestStatus&) const = default;
};

// The Site Manager's editing state; present while the window is open.
struct SiteForm {
    std::optional<std::size_t> selected;
    ConnectForm connect;
    std::optional<TestStatus> status;
    std::optional<Receiver<TestStatus>> test;
    std::string group;
    std::string notes;
    std::string local_dir;
    std::string find;
    std::optional<std::pair<std::string, std::string>> rename;  // old name, new name as typed
    std::optional<std::string> error;
    bool favourite = false;
    bool delete_requested = false;
    SiteFileMenu site_files;  // the Import/Export menu's choosers

    // Shows a saved site in the form; a running Test's result is dropped.
    void load(std::size_t index, const SavedSite& site);
    // Empties the form for a new SFTP site in `group`; Find stays.
    void new_site(std::string_view group);
    // The site to store (a copy of `existing` with the form's fields), or
    // the message that says why the form can't be stored.
    std::expected<SavedSite, std::string> to_site(const SavedSite* existing);
};

// Favourites first, then the lower-cased labels byte by byte.
bool site_order(const std::vector<SavedSite>& sites, std::size_t i, std::size_t j);
// The sites matching every word of the Find text (over name, url, group
// and notes), by exact group text in byte order, each group in site order.
std::vector<std::pair<std::string, std::vector<std::size_t>>> group_matching_sites(const std::vector<SavedSite>& sites,
                                                                                   std::string_view find);

// A Connect to Server form filled from a saved site.
ConnectForm connect_form_from_site(const SavedSite& site, std::optional<std::size_t> index);
// The server path the form's kind, server, port, user and folder name, or
// the message to show (empty for a share). A whole address typed in the
// Server box is first split into the boxes.
std::expected<std::string, std::string> connect_form_address(ConnectForm& form);
// A fresh Site Manager form; with `select` and an index inside the list,
// that site is loaded.
SiteForm site_form_for(bool select, std::optional<std::size_t> index, const std::vector<SavedSite>& sites);

// The root text of a saved site's url, or none when it can't be read.
std::optional<std::string> site_root(const SavedSite& site);
// Hands the site's key file and allow flag to the connection layer.
void publish_site_settings(const SavedSite& site);

// --- the Site Manager's actions over the saved list -----------------------

// Save: stores the form's site over the selected one or appends it (and
// selects it). Gives the error message when the form can't be stored.
std::optional<std::string> site_manager_save(SiteForm& form, std::vector<SavedSite>& sites, bool publish = true,
                                             bool select_new = true);
// Duplicate: a copy named "{label} (copy)" after the selected site, loaded.
void site_manager_duplicate(SiteForm& form, std::vector<SavedSite>& sites);

}  // namespace quill
