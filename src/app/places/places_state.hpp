#pragma once
// The places' own state as the App keeps it for the run: the Tags and Note
// dialog, the Open With windows, the sidebar's Tags rows, the templates
// the New menu lists, and the receiving ends of the short jobs that report
// back only when they fail.
#include <optional>
#include <string>
#include <vector>

#include "app/places/marks_dialog.hpp"
#include "app/places/open_with.hpp"
#include "app/places/open_with_apps.hpp"
#include "app/places/tags_section.hpp"
#include "app/places/templates.hpp"
#include "base/channel.hpp"

namespace quill {

struct PlacesState {
    // The Tags and Note dialog while it is open.
    std::optional<MarkEdit> mark_edit;
    // Open With's "Choose an app" window and the apps window while open.
    std::optional<AppChooser> app_chooser;
    std::optional<AppsEdit> apps_edit;
    // The sidebar's Tags rows, counted again when the marks change.
    TagsSection tags;
    // The New menu's templates as last listed and the listing job's
    // receiving end (none: list them again when the menu is drawn).
    std::vector<TemplateEntry> templates;
    std::optional<Receiver<std::vector<TemplateEntry>>> templates_rx;
    // Short action jobs (a program started with items, a network share
    // connected or disconnected): an error text when it couldn't be done.
    // The Files workspace takes their texts into the status line.
    std::vector<Receiver<std::optional<std::string>>> action_receivers;
};

}  // namespace quill
