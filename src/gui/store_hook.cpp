#include "gui/store_hook.hpp"

namespace quill::gui {

struct StoreHook::Owned {};

StoreHook::StoreHook() = default;
StoreHook::~StoreHook() = default;
StoreHook::StoreHook(StoreHook&&) noexcept = default;
StoreHook& StoreHook::operator=(StoreHook&&) noexcept = default;

std::optional<std::string> StoreHook::toolkit_state() const { return std::nullopt; }
void StoreHook::set_toolkit_state(const std::string&) {}
void StoreHook::flush() {}

StoreHook open_app_store(const std::string&) { return StoreHook{}; }

}  // namespace quill::gui
