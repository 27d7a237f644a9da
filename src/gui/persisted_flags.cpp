/*
 * Keeps on/off values by number in ImGui's own settings, through a settings handler and a set of
 * values attached to the context. ImGui calls the handler to read and write the section, and
 * persisted_flag() and set_persisted_flag() reach the same values through the handler's UserData.
 * install_persisted_flags() has to run before ImGui loads its settings, normally in the first
 * NewFrame(), or the saved flags are passed over.
 */
#include "gui/persisted_flags.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <map>
#include <string_view>

namespace quill::gui {

namespace {

constexpr const char* kSection = "QuillFlags";

struct Flags {
    std::map<ImGuiID, bool> values;
};

void* open_entry(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    // One entry, "[QuillFlags][Data]", holds every flag.
    static char token;
    // ImGui skips the lines of an entry whose open call gives null, so a pointer to anything will
    // do here; read_line() finds the values through the handler.
    return std::string_view(name) == "Data" ? &token : nullptr;
}

void read_line(ImGuiContext*, ImGuiSettingsHandler* handler, void*, const char* line) {
    unsigned int key = 0;
    int value = 0;
    // "0x0000002A=1" sets key 42 to true; a line that does not give both numbers is ignored.
    if (std::sscanf(line, "0x%08X=%d", &key, &value) == 2) static_cast<Flags*>(handler->UserData)->values[key] = value != 0;
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const Flags& flags = *static_cast<Flags*>(handler->UserData);
    if (flags.values.empty()) return;
    out->appendf("[%s][Data]\n", kSection);
    for (const auto& [key, value] : flags.values) out->appendf("0x%08X=%d\n", key, value ? 1 : 0);
    out->append("\n");
}

void free_flags(ImGuiContext* context, ImGuiContextHook* hook) {
    (void)context;
    delete static_cast<Flags*>(hook->UserData);
}

Flags* flags_of(ImGuiContext* context) {
    if (!context) return nullptr;
    ImGuiContext* before = ImGui::GetCurrentContext();
    // FindSettingsHandler() searches the current context, so the wanted one is made current just
    // for the call.
    ImGui::SetCurrentContext(context);
    ImGuiSettingsHandler* handler = ImGui::FindSettingsHandler(kSection);
    ImGui::SetCurrentContext(before);
    return handler ? static_cast<Flags*>(handler->UserData) : nullptr;
}

}  // namespace

void install_persisted_flags(ImGuiContext* context) {
    if (!context || flags_of(context)) return;
    auto* flags = new Flags;
    ImGuiSettingsHandler handler;
    handler.TypeName = kSection;
    handler.TypeHash = ImHashStr(kSection);
    handler.ReadOpenFn = open_entry;
    handler.ReadLineFn = read_line;
    handler.WriteAllFn = write_all;
    handler.UserData = flags;
    context->SettingsHandlers.push_back(handler);
    ImGuiContextHook hook;
    // The values live as long as the context, and this hook is what frees them.
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = free_flags;
    hook.UserData = flags;
    ImGui::AddContextHook(context, &hook);
}

std::optional<bool> persisted_flag(unsigned int key) {
    Flags* flags = flags_of(ImGui::GetCurrentContext());
    if (!flags) return std::nullopt;
    auto it = flags->values.find(key);
    if (it == flags->values.end()) return std::nullopt;
    return it->second;
}

void set_persisted_flag(unsigned int key, bool value) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return;
    install_persisted_flags(context);
    flags_of(context)->values[key] = value;
    ImGui::MarkIniSettingsDirty();
}

}  // namespace quill::gui
