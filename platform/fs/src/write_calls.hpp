#pragma once

#include <sys/types.h>

// The system calls by which an atomic write creates its temporary, makes it durable and puts it
// in place, so that tests can see which calls it makes, on what, and in which order. Never set
// outside tests.
namespace platform::fs::internal {

struct WriteCalls {
  int (*open_in)(int folder, const char* name, int flags, mode_t mode);                // openat
  int (*sync)(int fd);                                                                 // fsync
  int (*rename_in)(int from_folder, const char* from, int to_folder, const char* to);  // renameat
};

// Every later write makes its calls through `calls` (none: the system's own) until it is set
// again; `calls` lives until then.
void set_write_calls(const WriteCalls* calls) noexcept;

// The system's own calls, for a test's calls to pass on to.
[[nodiscard]] const WriteCalls& system_write_calls() noexcept;

}  // namespace platform::fs::internal
