#pragma once
// What the item commands and file operations reach of the window around
// them: their own state (the operations, the item windows, the transfer
// queue, the open comparison), the settings, the marks and the queue of
// requests to the App. The App holds one for the whole run and hands it to
// every command; nothing reached from here is another workspace's.
#include <memory>
#include <string>

#include "app/commands/fileops.hpp"
#include "app/commands/item_commands.hpp"
#include "app/commands/transfers.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/services.hpp"
#include "fsys/compare.hpp"
#include "fsys/marks.hpp"
#include "saved/files.hpp"
#include "settings/settings.hpp"

namespace quill {

struct CommandsEnv {
    Settings& settings;
    SettingsWindow& settings_window;
    Ops& ops;
    ItemCommandsState& item_commands;
    Marks& marks;
    Services& services;
    // The queue of copies, moves and syncs that involve a server, and the
    // saved look of its panel (the Remote desk's).
    TransferQueue& transfers;
    FilesPrefs& files_prefs;
    // The open Compare Folders window's comparison, none while it is closed.
    std::unique_ptr<CompareState>& compare;

    // The settings the commands read: the settings window's working copy
    // while it is open, else the applied settings.
    const Settings& effective_settings() const { return quill::effective_settings(settings, settings_window); }
    // Opens the rename box for the item, replacing one that is open.
    void begin_rename(std::string path) { ops.rename = rename_state_for(std::move(path)); }
};

}  // namespace quill
