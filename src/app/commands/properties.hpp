#pragma once
// The program's own "Properties" window, for items the desktop shows no
// dialog for: what the scan knew of the item and, read on a worker at most
// once a second, what the disk says now.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/item_facts.hpp"

namespace quill {

struct CommandsEnv;
namespace gui {
struct Frame;
}

// The disk facts a worker read last, shared with it.
struct PropertiesDisk {
    std::mutex lock;
    bool read = false;                             // a first answer came
    std::optional<platform::ItemDiskFacts> facts;  // none: not there
    bool reading = false;
};

struct PropertiesWindow {
    std::string path;
    bool server = false;  // a server item: its tree facts only
    std::shared_ptr<PropertiesDisk> disk = std::make_shared<PropertiesDisk>();
    std::chrono::steady_clock::time_point last_read{};
    bool open = true;
    // Frames still to be centred once the first disk facts are in (the
    // window grows to take them, and an auto-sized window settles a frame
    // later).
    int centre_frames = 2;
};

// Opens the window for the item, replacing one that is open.
void open_properties(CommandsEnv& app, std::string path);

// Draws the window while it is open.
void properties_window(CommandsEnv& app, gui::Frame& frame);

// The grid's rows (name, value, warning colour) as the window shows them.
struct PropertiesRow {
    std::string name, value;
    bool warning = false;
};
std::vector<PropertiesRow> properties_rows(const CommandsEnv& app, const PropertiesWindow& window);

}  // namespace quill
