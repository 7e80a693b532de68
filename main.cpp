/*
 * Hands the command line to RunProgram and exits with its result.
 */
#include "app/program.h"

int main(int argc, char** argv) { return quillo::RunProgram(argc, argv); }
