// STUB: replaced by the evaluator.
#include "expr.hpp"
void eval_expr(expr_value*, int) {}
void eval_term(expr_value*) {}
int op_precedence(int) { return 0; }
void require_absolute(expr_value*) {}
uint32_t eval_absolute() { return 0; }
void expr_reset() {}
