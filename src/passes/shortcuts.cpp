// The one switch of the shortcuts; each run starts with them on.
#include "passes.hpp"

bool shortcuts_enabled = true;
