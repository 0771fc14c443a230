/*
 * Runs the launcher inside run_program and returns that call's result.
 */
#include "ostrel_app/main.hpp"

#include "platform/base/program.hpp"

int main() {
  return platform::base::run_program("ostrel-app", [] { return ostrel_app::main(); });
}
