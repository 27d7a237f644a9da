#pragma once
// Small bodies that panels hand to the toolkit: menu entries that record a
// request in a slot owned by the panel that opened the menu (which acts on
// it after drawing), and the contents of a server row of the sidebar.
#include <optional>
#include <string>
#include <string_view>

#include "gui/widgets.hpp"
#include "saved/places.hpp"

namespace quill {

// A panel's request slot: nothing, or the one request chosen last.
template <class T>
using RequestSlot = std::optional<T>;

// The "Remove from This List" entry of a saved search's menu: when clicked,
// records the row's position and closes the menu.
void remove_from_list_entry(std::size_t position, RequestSlot<std::size_t>& slot);

// The glyph of a server row: 🔒 for SFTP, FTPS and WebDAVS, 🔓 for FTP and
// WebDAV, 🖧 for an address that is not a server address.
std::string server_row_glyph(std::string_view address);

// The indent rounded to the nearest 1/32 point.
float rounded_indent(float indent);

// The text of a site's row: its name when it isn't blank, else its user
// and host ("user@host", or the host alone), else its url.
std::string site_address_label(const SavedSite& site);

// A server row: indent, glyph, the site's label, 24 points high, reacting
// to clicks; the response goes back to the row.
Response server_row_contents(float indent, std::string_view address, const SavedSite& site, bool selected);

}  // namespace quill
