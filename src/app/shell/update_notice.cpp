/*
 * Draws the strip that offers a newer release and acts on its buttons. The panel function decides
 * whether the strip appears and hands the row a copy of the release. The row's hide button sets a
 * flag in the update check, which the panel reads on the next call.
 */
#include "app/shell/update_notice.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "gui/widgets.hpp"

namespace quill {

namespace {
// The download entry of this system.
constexpr std::string_view kSystem = "linux";
}  // namespace

void update_notice(const ReleaseManifest& release, UpdateCheck& check, gui::Host* host) {
    ImGui::AlignTextToFramePadding();
    strong_text_line(fmt::format("Quillaton {} is available", release.version));
    ImGui::SameLine();
    dim_text_line(fmt::format("(you have {}).", check.version));
    if (release.summary) {
        ImGui::SameLine();
        dim_text_line(*release.summary);
    }
    ImGui::SameLine();
    const std::string download = download_url_for(release, kSystem, check.download_domain, check.download_host);
    // The button stands left of && so that it is drawn even without a host; a click then does
    // nothing.
    if (button_with_hover("Download", download) && host)
        host->open_url(download_url_for(release, kSystem, check.download_domain, check.download_host));
    if (auto notes = offered_notes_url(release, check.download_domain)) {
        ImGui::SameLine();
        if (button_with_hover("What's new", *notes) && host) host->open_url(*notes);
    }
    ImGui::SameLine();
    if (tip_button(true, "\u2716", "Hide until Quillaton restarts").clicked) check.update_hidden = true;
}

bool update_notice_panel(UpdateCheck& check, gui::Frame& frame) {
    if (check.update_hidden || !check.newer_release) return false;
    // The row draws from this copy, so replacing check.newer_release meanwhile cannot change it.
    const ReleaseManifest release = *check.newer_release;
    frame.panels->panel(gui::PanelSide::Top, "update-notice", {.min_size = 20},
                        [&] { update_notice(release, check, frame.host); });
    return true;
}

}  // namespace quill
