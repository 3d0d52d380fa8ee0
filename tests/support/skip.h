#pragma once

#include <gtest/gtest.h>

// A test that cannot run on this machine says so with this marker, which is what the test runner
// counts as a skip. Google Test reports the tests of a fixture whose suite set-up failed as
// skipped as well; without the marker they count as the failures they are.
#define RZ_SKIP() GTEST_SKIP() << "rz-skip: "
