// STUB
#include "statements.hpp"
void if_directive() {}
void else_directive() {}
void endif_directive() {}
