#pragma once

namespace quillo {

// The program: parses the command line, shows the main window and runs the
// event loop until it closes. Returns the exit code.
int RunProgram(int argc, char** argv);

}  // namespace quillo
