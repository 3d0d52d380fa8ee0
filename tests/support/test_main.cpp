#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's exit-time leak check crashes in its interception of __tls_get_addr
// after threads with dynamic thread-local storage have run; the test programs run with that
// interception off, as the launcher's own instrumented build does.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
