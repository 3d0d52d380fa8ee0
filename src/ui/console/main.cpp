/*
 * Runs the program on the standard streams, with in-place redrawing only when the output is a
 * terminal.
 */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/console/console_front_end.h"
#include "visit/program_entry.h"

int main(int argc, char** argv) {
  rz::ConsoleFrontEnd frontEnd(stdout, isatty(STDOUT_FILENO) != 0, stdin);
  return rz::RunProgram(frontEnd, std::vector<std::string>(argv + 1, argv + argc));
}
