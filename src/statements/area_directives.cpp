// STUB
#include "statements.hpp"
void area_directive(const char*, int) {}
void org_directive() {}
void even_directive() {}
void odd_directive() {}
