// A library that does nothing: the test plants it where the launcher must not look.
extern "C" __declspec(dllexport) int rz_planted_library_marker() { return 42; }
