// The options a document is assembled with: those of the project it belongs to.
#pragma once
#include <trovix/trovix.hpp>
