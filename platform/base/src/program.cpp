#include "platform/base/program.hpp"

#include "platform/base/panic.hpp"
#include "platform/base/never_destroyed.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace platform::base {

namespace {

constexpr std::string_view UNKNOWN_FAILURE = "an exception of an unknown type";

// The program's name, kept for the hook and the terminate handler, which outlive `run_program`'s
// frame on other threads.
std::string& program_name() {
  static NeverDestroyed<std::string> name;
  return name.get();
}

std::terminate_handler runtime_terminate = nullptr;

// One write, so that lines from several threads do not interleave.
void report(std::string_view message) {
  std::string line = program_name();
  line += ": ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// What a panic or another exception leaving a thread comes to. Other threads may still run, so the
// process ends without running static destructors under them.
[[noreturn]] void end_on_terminate() noexcept {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const Panic&) {
      // Reported by the hook when it was raised.
    } catch (const std::exception& error) {
      report(error.what());
    } catch (...) {
      report(UNKNOWN_FAILURE);
    }
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (runtime_terminate != nullptr) runtime_terminate();
  std::abort();
}

}  // namespace

int run_program(std::string_view name, const std::function<int()>& body) {
  program_name() = std::string(name);
  std::signal(SIGXFSZ, SIG_IGN);
  set_panic_hook([](const std::string& message) { report(message); });
  std::terminate_handler previous = std::set_terminate(&end_on_terminate);
  if (previous != &end_on_terminate) runtime_terminate = previous;
  try {
    return body();
  } catch (const Panic&) {
    // Reported by the hook when it was raised.
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report(UNKNOWN_FAILURE);
  }
  return 1;
}

}  // namespace platform::base
