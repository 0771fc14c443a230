#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/process/exit_status.hpp"

namespace platform::process {

// A started child process, watched by non-blocking exit queries. Releasing a Child neither waits
// for nor signals the process: it keeps running.
class Child {
 public:
  // Starts `program` with no arguments, this process's environment, working directory and standard
  // streams, with each of `environment`'s variables added or replaced. The child's signal mask is
  // empty and every signal has its default disposition. Fails with the system's error when the
  // program cannot be started (missing, not permitted, not an executable format, ...), and with
  // EINVAL when the program path or a variable holds a NUL, or a name is empty or holds '='.
  static platform::base::Expected<Child, std::error_code> spawn(
      const std::filesystem::path& program,
      const std::vector<std::pair<std::string, std::string>>& environment);

  // Non-blocking: the exit status once the child has ended (reaping it), nothing while it runs, or
  // the system's error when the query fails (ECHILD when the process is not ours to reap, or this
  // handle was moved from). Once an exit has been reported, later calls repeat it without asking.
  platform::base::Expected<std::optional<ExitStatus>, std::error_code> try_wait();

  [[nodiscard]] int pid() const;

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

 private:
  explicit Child(pid_t pid);

  pid_t pid_ = -1;
  std::optional<ExitStatus> exited_;
};

}  // namespace platform::process
