#pragma once
// The Transfers panel along the bottom of the Files and Remote workspaces
// (the queue's jobs with their bars, Pause, Stop, Retry and Remove, and the
// server files being edited) and the Transfers chip of the status row.
#include <optional>
#include <string>

#include "app/commands/transfers.hpp"
#include "base/colour.hpp"
#include "gui/panels.hpp"

namespace quill {

// The bar text of a running job: "Counting…", "{} of {}", " · {}/s",
// " · {} left", "Paused · …" or "Stopping…".
std::string transfer_bar_text(const TransferJob& job);
// The state text of a file being edited.
std::string edited_file_state(const EditedFile& file);
// "Transfers: 2 · 1.0 MB/s · 1 failed · editing 1", or none when there is
// nothing to show.
std::optional<std::string> transfers_chip_text(const TransferQueue& queue);
// "{} running · {} waiting".
std::string transfers_header_counts(const TransferQueue& queue);

inline constexpr float kTransfersMinHeight = 90.0f;

// Draws the panel over the bottom of `room` while the queue is open, and
// gives the room left above it.
Rect transfers_slot(TransferQueue& queue, const Rect& room, SteadyTime now);
// The panel's contents inside a window already placed.
void transfers_panel_body(TransferQueue& queue, SteadyTime now);
// The chip: drawn only when there are jobs or edited files; a click opens
// or closes the panel.
void transfers_chip(TransferQueue& queue);

}  // namespace quill
