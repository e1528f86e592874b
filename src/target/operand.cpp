// STUB: replaced by the operand parser.
#include "target.hpp"
int parse_operand(expr_value*) { return AM_EXPR; }
