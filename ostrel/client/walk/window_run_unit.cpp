// The client tests' window-run environment, built once more for this program: in the test binary
// the file is compiled inside a unity batch, which marks it header-only for every target.
#include "../tests/window_run.cpp"
