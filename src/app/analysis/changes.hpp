#pragma once
// Comparing the analysis with a saved snapshot: loading one on a worker,
// saving the current tree as one, the suggested file name and the counts of
// the change list. The Changes tab and its rows are in changes_tab.cpp; the
// declarations are side_tabs.hpp's.
#include "app/analysis/side_tabs.hpp"
