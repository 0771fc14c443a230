#pragma once

#include <cstdint>
#include <string>

// What an atomic write did to the file system, step by step, so that tests can see the order of
// its flushes and renames. Never set outside tests.
namespace platform::fs::internal {

enum class WriteStep : std::uint8_t {
  Create,      // the temporary created; the path is the temporary's
  SyncFile,    // the temporary's data and metadata flushed; the temporary's path
  Rename,      // the temporary renamed over the file it replaces; that file's path
  SyncFolder,  // the folder holding it flushed; the folder's path
};

// Called after each step that succeeded, on the thread that took it.
using StepRecorder = void (*)(WriteStep step, const std::string& path);

// Every later step is told to `recorder` (none: to nobody) until it is set again.
void set_step_recorder(StepRecorder recorder) noexcept;

}  // namespace platform::fs::internal
