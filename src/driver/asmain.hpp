// The trovix program over the library.
#pragma once

// One run of the program: its command line, its exit status.
int trovix_main(int argc, char** argv);
