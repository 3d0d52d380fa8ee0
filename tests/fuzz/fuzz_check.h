#pragma once

#include <cstdio>
#include <cstdlib>

namespace rz::fuzz {

// A property of the code under test that held for every input until this one: the report names
// it and the run stops here, so that libFuzzer keeps the input as a crash.
inline void Expect(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "\nproperty broken: %s\n", property);
  std::abort();
}

}  // namespace rz::fuzz
