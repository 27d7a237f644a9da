#pragma once
// What Open With and the templates folder reach of the window around them:
// the operations' status line, the queue of requests to the App, the saved
// record of the panes (where the user's programs are kept), the Open With
// windows, and the receiving ends of the programs started and of the
// templates being read. The App holds one for the whole run.
#include <optional>
#include <string>
#include <vector>

#include "app/commands/fileops.hpp"
#include "app/places/open_with.hpp"
#include "app/places/open_with_apps.hpp"
#include "app/places/templates.hpp"
#include "app/shell/services.hpp"
#include "base/channel.hpp"
#include "saved/files.hpp"

namespace quill {

struct PlacesEnv {
    Ops& ops;
    Services& services;
    FilesPrefs& files_prefs;
    std::optional<AppChooser>& app_chooser;
    std::optional<AppsEdit>& apps_edit;
    // A program started with items: an error text when it couldn't start.
    std::vector<Receiver<std::optional<std::string>>>& action_receivers;
    std::optional<Receiver<std::vector<TemplateEntry>>>& templates_rx;
};

}  // namespace quill
