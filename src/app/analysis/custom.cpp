#include "app/analysis/custom.hpp"

namespace quill {

void set_custom_filter(CustomFilter& custom, const std::string& pattern) { custom.text = pattern; }

}  // namespace quill
