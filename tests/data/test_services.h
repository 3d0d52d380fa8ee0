#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/skip.h"

// The servers that tools/services.sh starts, as its env file describes them. A test that needs
// one and runs without them is skipped with a note saying how to start them.
namespace rz::test {

inline std::optional<std::string> ServiceValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

inline std::string Service(const char* name) { return ServiceValue(name).value_or(""); }

#define RZ_REQUIRE_SERVICES(variable)                                                 \
  do {                                                                                \
    if (!::rz::test::ServiceValue(variable)) {                                        \
      RZ_SKIP() << variable << " is not set: start the servers with "                 \
                << "'bash tools/services.sh start' and source build/services/env.sh"; \
    }                                                                                 \
  } while (false)

}  // namespace rz::test
