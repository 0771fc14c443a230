#pragma once

#include "platform/log/level.hpp"

#include <chrono>
#include <string>
#include <thread>

namespace platform::log {

// One formatted message with its level and the target of the module that wrote
// it (for example "kelvra_ecs::entity").
//
// `time` and `thread` say when and on which thread a record kept before the
// log was set up was written (it reaches the log later, on the thread that sets
// it up). A record delivered as it is written leaves them unset (the epoch and
// no thread): it is being written now, on the thread that delivers it, so the
// facade spends no clock read on it. `written_at` and `written_on` answer
// either way.
struct Record {
  Level level;
  std::string target;
  std::string message;
  std::chrono::system_clock::time_point time{};
  std::thread::id thread{};
};

// When `record` was written: its own time when it has one, else now.
[[nodiscard]] inline std::chrono::system_clock::time_point written_at(const Record& record) {
  return record.time != std::chrono::system_clock::time_point{} ? record.time
                                                                : std::chrono::system_clock::now();
}

// The thread that wrote `record`: its own when it has one, else the calling thread.
[[nodiscard]] inline std::thread::id written_on(const Record& record) {
  return record.thread != std::thread::id{} ? record.thread : std::this_thread::get_id();
}

}  // namespace platform::log
