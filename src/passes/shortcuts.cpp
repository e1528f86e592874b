// The one switch of the shortcuts (each run starts with them on) and what they did.
#include "passes.hpp"

bool shortcuts_enabled = true;
shortcut_counts shortcut_stats;
