#pragma once
// The Computer page ("This PC"): one card per drive with its title, usage
// bar and free space, and the drive card's menu.
#include <cstddef>

namespace quill {

struct FilesEnv;
struct PaneRequests;
struct Drive;

// Drawn into a pane whose tab shows the Computer place.
void computer_page(FilesEnv& app, PaneRequests& out);

// Analyse This Drive, then the place menu of its root.
void drive_card_menu(const Drive& drive, bool is_favourite, PaneRequests& out);

}  // namespace quill
