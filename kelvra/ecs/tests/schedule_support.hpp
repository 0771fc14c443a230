#pragma once

#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// Systems and labels shared by the schedule and executor tests.
namespace kelvra_ecs::testing {

struct TestSchedule : ScheduleLabelBase<TestSchedule> {
  static constexpr std::string_view NAME = "TestSchedule";
};
struct SetA : SystemSetBase<SetA> {
  static constexpr std::string_view NAME = "SetA";
};
struct SetB : SystemSetBase<SetB> {
  static constexpr std::string_view NAME = "SetB";
};
struct SetC : SystemSetBase<SetC> {
  static constexpr std::string_view NAME = "SetC";
};

// The names of the systems in the order they ran.
using RunLog = std::shared_ptr<std::vector<std::string>>;

[[nodiscard]] inline RunLog run_log() { return std::make_shared<std::vector<std::string>>(); }

// A boxed system that appends `name` to the log when it runs. All of them
// share one system type, so tests order them through sets, not types.
[[nodiscard]] inline BoxedSystem logger(RunLog log, std::string name) {
  auto system = into_system([log, name]() { log->push_back(name); });
  return std::make_unique<decltype(system)>(std::move(system));
}

// A run condition that appends `name` to the log and answers `value`.
[[nodiscard]] inline BoxedCondition logging_condition(RunLog log, std::string name, std::shared_ptr<bool> value) {
  auto condition = into_system([log, name, value]() {
    log->push_back(name);
    return *value;
  });
  return std::make_unique<decltype(condition)>(std::move(condition));
}

// What an error handler under test was told: the origin's kind and, for a
// run condition, whether it belonged to a set.
struct Reported {
  std::string kind;
  bool on_set = false;
};

// Every error record_error received; clear it before a run, read it after.
inline std::vector<Reported>& reported() {
  static std::vector<Reported> list;
  return list;
}

// An error handler that records instead of aborting. Systems on several
// threads may report at once.
inline void record_error(KelvraError, ErrorOrigin origin) {
  static std::mutex mutex;
  const auto* condition = std::get_if<ErrorOrigin::RunCondition>(&origin.value());
  std::lock_guard lock(mutex);
  reported().push_back(Reported{std::string(origin.kind_text()), condition != nullptr && condition->on_set});
}

}  // namespace kelvra_ecs::testing
