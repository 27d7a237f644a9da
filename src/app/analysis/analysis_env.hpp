#pragma once
// What the Storage Analysis page reaches of the window around it: what
// every workspace does (settings, context help, icons, the queue of
// requests to the App), its own state, the item commands it hands a
// clicked tile to, and which workspace is on show. The App holds one for the whole run; nothing reached from
// here is another workspace's.
#include <string>

#include "app/analysis/state.hpp"
#include "app/commands/commands_env.hpp"
#include "app/shell/window_reach.hpp"
#include "saved/enums.hpp"

namespace quill {

struct AnalysisEnv : WindowReach {
    AnalysisPage& analysis;
    Ops& ops;
    ItemCommandsState& item_commands;
    const Workspace& shown;  // the workspace on show
    CommandsEnv& commands;

    Workspace workspace() const { return shown; }
    void begin_rename(std::string path) { commands.begin_rename(std::move(path)); }
    operator CommandsEnv&() const { return commands; }
};

}  // namespace quill
