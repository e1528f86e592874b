/*
 * Hands the command line to trovix_main, whose result becomes the exit status.
 */
#include "driver.hpp"
int main(int argc, char** argv) { return trovix_main(argc, argv); }
