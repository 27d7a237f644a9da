/*
 * Hands out the environment's own page state by reference, without copying.
 */
#include "app/analysis/state.hpp"

#include "app/analysis/analysis_env.hpp"

namespace quill {

AnalysisPage& analysis_page(AnalysisEnv& app) { return app.analysis; }

}  // namespace quill
