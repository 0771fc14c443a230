// A program the process tests start. It takes no arguments; its environment says what to do:
//   STUB_RECORD  a file to write the whole environment into, one entry a line, before anything else
//   STUB_MODE    "exit:N" exits with code N, "signal:N" ends by signal N (no core is written),
//                "sleep" sleeps (for at most a minute, so a lost child cannot linger)
// Anything else exits with 90; a record that cannot be written exits with 91.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
extern char** environ;  // NOLINT: the process environment as POSIX names it
}

namespace {

bool number_after(const char* mode, const char* prefix, int& out) {
  const std::size_t length = std::strlen(prefix);
  if (std::strncmp(mode, prefix, length) != 0) return false;
  char* end = nullptr;
  const long value = std::strtol(mode + length, &end, 10);
  if (end == mode + length || *end != '\0') return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

int main() {
  if (const char* record = std::getenv("STUB_RECORD")) {
    std::FILE* file = std::fopen(record, "w");
    if (file == nullptr) return 91;
    for (char** entry = environ; *entry != nullptr; ++entry) std::fprintf(file, "%s\n", *entry);
    if (std::fclose(file) != 0) return 91;
  }
  const char* mode = std::getenv("STUB_MODE");
  if (mode == nullptr) return 90;
  int number = 0;
  if (number_after(mode, "exit:", number)) std::_Exit(number);
  if (number_after(mode, "signal:", number)) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    return 92;
  }
  if (std::strcmp(mode, "sleep") == 0) {
    for (int i = 0; i < 600; ++i) usleep(100 * 1000);
    return 0;
  }
  return 90;
}
