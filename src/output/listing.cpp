// STUB
#include "output.hpp"
void write_listing_line() {}
