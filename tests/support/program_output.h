#pragma once

#include <string>
#include <vector>

// Programs that a test runs as the vendor or the system would, through the shell (posix only).
namespace rz::test {

// One word for the shell, whatever it holds.
std::string ShellQuoted(const std::string& text);

struct ProgramOutcome {
  int code = -1;       // the exit code; -1 when the program did not exit on its own
  std::string output;  // what it wrote to its standard output and error, together
};

// Runs program with arguments and waits for it; input, when not empty, is its standard input.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input = "");

}  // namespace rz::test
