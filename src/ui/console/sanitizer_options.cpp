// Only in the instrumented Linux build: the sanitizer runtime's defaults for this program.
//
// LeakSanitizer's exit-time check crashes inside the runtime's interception of
// __tls_get_addr when threads with dynamic thread-local storage have run (a fault of the
// runtime, not of the launcher), and a crashed check turns the launcher's exit code 0 into 1.
// With the interception off the check runs and passes.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
