#pragma once
// The Site Manager: the saved sites by group with a Find box, and the form
// that edits one of them, tests it, or saves and opens it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/site_form.hpp"

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

// Opens the Site Manager afresh (replacing one already open), showing the
// site at `index` when there is one.
void open_site_manager(FilesEnv& app, std::optional<std::size_t> index);
// Opens it for the focused pane: the first saved site of the server shown
// there, else an empty form.
void open_site_manager_for_focus(FilesEnv& app);

// Whether a saved site has the address's server: the same user, host, port
// and kind, whatever its folder. True for an address that isn't a server's.
bool has_saved_site(const std::vector<SavedSite>& sites, std::string_view address);
// Opens the Site Manager with a new, unsaved site made from a server
// address in its form.
void open_site_manager_for_address(FilesEnv& app, const std::string& address);

// Test: checks the form's address, publishes its settings and starts the
// test on a worker; gives the error message when the form is refused.
std::optional<std::string> site_manager_test(SiteForm& form, std::vector<SavedSite>& sites,
                                             std::function<std::string(std::string)> run = {});
// Takes a finished Test's result; true while it still runs.
bool poll_site_test(SiteForm& form);
// Delete, confirmed: removes the selected site, removes its password from
// the keychain when no other site signs in to the same account, and
// empties the form for a new site in its group.
void site_manager_delete(SiteForm& form, std::vector<SavedSite>& sites,
                         const std::function<void(const std::string& url)>& forget);
// Rename Group, confirmed with the typed name.
void site_manager_rename(SiteForm& form, std::vector<SavedSite>& sites);

// The window for this frame, with its confirmations and the opening of a
// site after Connect; while `covered` (a question shows) the confirmations wait.
void site_manager_frame(FilesEnv& app, gui::Frame& frame, bool covered = false);

}  // namespace quill
