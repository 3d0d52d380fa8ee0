// rizuviva_release: the vendor's release desk (see commands.cpp for its commands).
#include <string>
#include <vector>

#include "desk/commands.h"

int main(int argc, char** argv) {
  return rz::desk::RunCommand(std::vector<std::string>(argv + 1, argv + argc));
}
