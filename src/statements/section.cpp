// STUB
#include "statements.hpp"
void section_directive(int) {}
void section_label_hook(symbol*) {}
