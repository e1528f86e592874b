// STUB: replaced by the area record code.
#include "statements.hpp"
void switch_area(area_record*) {}
area_record* new_area(const char*, int) { return nullptr; }
