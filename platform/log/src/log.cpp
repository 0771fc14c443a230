#include "platform/log/log.hpp"

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace platform::log {
namespace {

bool default_filter(Level level, std::string_view) { return level <= Level::Info; }

void default_subscriber(const Record& record) {
  static constexpr spdlog::level::level_enum levels[] = {spdlog::level::err, spdlog::level::warn,
                                                         spdlog::level::info, spdlog::level::debug,
                                                         spdlog::level::trace};
  auto* logger = spdlog::default_logger_raw();
  // The facade decides what is enabled; spdlog only writes.
  logger->set_level(spdlog::level::trace);
  logger->log(levels[static_cast<int>(record.level)], "{}: {}", record.target, record.message);
}

struct Config {
  std::shared_mutex lock;
  Filter filter = default_filter;
  Subscriber subscriber = default_subscriber;
};

Config& config() {
  static Config instance;
  return instance;
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  auto& c = config();
  std::shared_lock guard(c.lock);
  return c.filter(level, target);
}

void write(Level level, std::string_view target, std::string message) {
  auto& c = config();
  Subscriber subscriber;
  {
    std::shared_lock guard(c.lock);
    subscriber = c.subscriber;
  }
  subscriber(Record{level, std::string(target), std::move(message)});
}

Filter set_filter(Filter filter) {
  auto& c = config();
  std::unique_lock guard(c.lock);
  Filter previous = std::move(c.filter);
  c.filter = filter ? std::move(filter) : Filter(default_filter);
  return previous;
}

Subscriber set_subscriber(Subscriber subscriber) {
  auto& c = config();
  std::unique_lock guard(c.lock);
  Subscriber previous = std::move(c.subscriber);
  c.subscriber = subscriber ? std::move(subscriber) : Subscriber(default_subscriber);
  return previous;
}

struct CaptureLogs::State {
  mutable std::mutex lock;
  std::vector<Record> records;
};

CaptureLogs::CaptureLogs() : state_(std::make_shared<State>()) {
  previous_filter_ = set_filter([](Level, std::string_view) { return true; });
  previous_subscriber_ = set_subscriber([state = state_](const Record& record) {
    std::lock_guard guard(state->lock);
    state->records.push_back(record);
  });
}

CaptureLogs::~CaptureLogs() {
  set_filter(std::move(previous_filter_));
  set_subscriber(std::move(previous_subscriber_));
}

std::vector<Record> CaptureLogs::records() const {
  std::lock_guard guard(state_->lock);
  return state_->records;
}

}  // namespace platform::log
