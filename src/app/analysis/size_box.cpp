/*
 * Converts byte sizes into what the side panel shows and edits: a drag box that becomes a text
 * field when clicked, the nine histogram ranges, the list of large files and a scrolled list of
 * rows. The box works on a double and returns to whole bytes through size_box_bytes, whether the
 * value was dragged or typed. Both tree walks are recursive and add to what the caller passes in,
 * so buckets must start at zero for a fresh count.
 */
#include "app/analysis/size_box.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "app/shell/format.hpp"
#include "gui/widgets.hpp"
#include "scan/categories.hpp"

namespace quill {

const std::array<std::uint64_t, 9> kSizeBucketFrom = {
    0, 1024, 10240, 102400, 1048576, 10485760, 104857600, 1073741824, 10737418240ull,
};

std::string size_box_text(double value) {
    // The negated comparison also catches NaN, for which value >= 1 is false; 0.5 reads "off" too.
    if (!(value >= 1)) return "off";
    return format_size(size_box_bytes(value));
}

std::uint64_t size_box_bytes(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    // 2^64 is the first double beyond the largest 64-bit number.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::optional<double> typed_size_box_value(std::string_view text) {
    std::optional<double> v = parse_size_box(text);
    if (!v) return std::nullopt;
    // std::clamp would hand NaN back unchanged, because its comparisons are false for it.
    if (std::isnan(*v)) return 0.0;
    return std::clamp(*v, 0.0, kSizeBoxMost);
}

// The least step rules below 6,553,600 bytes, so a box at 0 can still be dragged up; at
// 100,000,000 bytes a point moves 1,000,000.
double size_box_speed(double value) { return std::max(value * 0.01, kSizeBoxLeastStep); }

bool size_box(std::string_view id, std::uint64_t& size) {
    // Boxes being typed into, by their identity, with the text so far.
    static std::unordered_map<ImGuiID, std::string> typing;
    ImGui::PushID(id.data(), id.data() + id.size());
    // Taken inside the pushed id, so boxes with different ids in one window keep separate typing
    // entries.
    const ImGuiID key = ImGui::GetID("size-box");
    bool changed = false;
    // Doubles hold whole numbers exactly up to 2^53, which is above 10^15, so no byte is lost
    // here. A larger size is only displayed as the limit; it stays as it is until the user edits
    // the box.
    double value = std::clamp(static_cast<double>(size), 0.0, kSizeBoxMost);
    ImGui::SetNextItemWidth(std::max(90.0f, ImGui::CalcTextSize("1023.9 MB").x + 2 * ImGui::GetStyle().FramePadding.x));
    if (auto it = typing.find(key); it != typing.end()) {
        if (!ImGui::IsItemActive()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##typed", &it->second, ImGuiInputTextFlags_AutoSelectAll);
        if (ImGui::IsItemDeactivated()) {
            if (auto typed = typed_size_box_value(it->second)) {
                const std::uint64_t bytes = size_box_bytes(*typed);
                changed = bytes != size;
                size = bytes;
            }
            typing.erase(it);
        }
    } else {
        // The text is drawn as it stands: "%" would be read as a format.
        std::string shown;
        for (char c : size_box_text(value)) {
            shown += c;
            if (c == '%') shown += '%';
        }
        const double lo = 0, hi = kSizeBoxMost;
        // NoInput turns off ImGui's own text entry, since typing is handled by the branch above.
        if (ImGui::DragScalar("##drag", ImGuiDataType_Double, &value, static_cast<float>(size_box_speed(value)), &lo,
                              &hi, shown.c_str(), ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp)) {
            const std::uint64_t bytes = size_box_bytes(value);
            changed = bytes != size;
            size = bytes;
        }
        // A click without a drag lets the user type.
        if (ImGui::IsItemDeactivated() && ImGui::GetMouseDragDelta(0, 1.0f).x == 0 &&
            ImGui::GetMouseDragDelta(0, 1.0f).y == 0)
            typing[key] = size == 0 ? std::string() : size_box_text(value);
        hover_text(kSizeBoxHover);
    }
    ImGui::PopID();
    return changed;
}

std::size_t size_bucket_of(std::uint64_t size) {
    // Finds the first bound above the size and steps back one: 1023 gives range 0, 1024 gives
    // range 1, and 20 GB runs to the end and gives 8. The bound 0 at the front keeps the
    // subtraction from going below zero.
    const auto it = std::upper_bound(kSizeBucketFrom.begin(), kSizeBucketFrom.end(), size);
    return static_cast<std::size_t>(it - kSizeBucketFrom.begin()) - 1;
}

void size_histogram(const ScanNode& node, std::uint16_t kinds, SizeBuckets& buckets) {
    if (node.is_dir) {
        for (const ScanNode& child : node.children) size_histogram(child, kinds, buckets);
        return;
    }
    // Without a kinds mask every file counts: its category isn't looked up.
    if (kinds != 0 && !category_in_mask(kinds, category_of(node.name))) return;
    SizeBucket& b = buckets[size_bucket_of(node.size)];
    b.files += 1;
    b.bytes += node.size;
}

void collect_large_files(const ScanNode& folder, std::uint64_t threshold, NodePath& path, std::string& fs_path,
                         std::vector<LargeFile>& out) {
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
        const ScanNode& child = folder.children[i];
        // A folder smaller than the threshold holds no file that large.
        if (child.size < threshold) continue;
        // The length before the name is added, so that resize can cut off both the separator and
        // the name for the next sibling.
        const std::size_t length = fs_path.size();
        path.push_back(static_cast<std::uint32_t>(i));
        if (!fs_path.empty() && fs_path.back() != '/') fs_path += '/';
        fs_path += child.name;
        if (child.is_dir) collect_large_files(child, threshold, path, fs_path, out);
        else out.push_back(LargeFile{path, fs_path, child.size});
        fs_path.resize(length);
        path.pop_back();
    }
}

void row_list(std::string_view id, float row_height, std::size_t rows,
              const std::function<void(std::size_t, std::size_t)>& draw) {
    ImGui::PushID(id.data(), id.data() + id.size());
    if (ImGui::BeginChild("rows", ImVec2(0, 0), false)) {
        const float step = row_height + ImGui::GetStyle().ItemSpacing.y;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(std::min<std::size_t>(rows, std::numeric_limits<int>::max())), step);
        while (clipper.Step())
            if (clipper.DisplayEnd > clipper.DisplayStart)
                draw(static_cast<std::size_t>(clipper.DisplayStart), static_cast<std::size_t>(clipper.DisplayEnd));
    }
    // ImGui needs EndChild even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
    ImGui::PopID();
}

}  // namespace quill
