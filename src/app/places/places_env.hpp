#pragma once
// What Open With and the templates folder reach of the window around them:
// the operations' status line, the queue of requests to the App, the saved
// record of the panes (where the user's programs are kept) and the places'
// own state (the Open With windows, the receiving ends of the programs
// started and of the templates being read). The App holds one for the
// whole run.
#include "app/commands/fileops.hpp"
#include "app/places/places_state.hpp"
#include "app/shell/services.hpp"
#include "saved/files.hpp"

namespace quill {

struct PlacesEnv {
    Ops& ops;
    Services& services;
    FilesPrefs& files_prefs;
    PlacesState& places;
};

}  // namespace quill
