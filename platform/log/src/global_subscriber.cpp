/*
 * Holds one process-wide subscriber and a bridge logger that looks it up on each call, so the two
 * may be installed in either order.
 */
#include "platform/log/global_subscriber.hpp"

#include "facade_state.hpp"

#include <atomic>

namespace platform::log {
namespace {

using platform::base::Expected;
using platform::base::Unexpected;

// Installed once and never destroyed, like the facade's logger.
std::atomic<Subscriber*> the_subscriber{nullptr};

class SubscriberBridge final : public Logger {
 public:
  bool enabled(Level level, std::string_view target) const override {
    const Subscriber* subscriber = global_subscriber();
    return subscriber != nullptr && subscriber->enabled(level, target);
  }

  void log(const Record& record) override {
    Subscriber* subscriber = global_subscriber();
    // Asks again because the facade's write calls log without asking, and a filter override may
    // have let the record through.
    if (subscriber != nullptr && subscriber->enabled(record.level, record.target)) subscriber->record(record);
  }

  // Off while there is no subscriber keeps refresh_max_level from handing the early records to a
  // bridge that would drop them.
  LevelFilter max_level() const override {
    const Subscriber* subscriber = global_subscriber();
    return subscriber != nullptr ? subscriber->max_level_hint() : LevelFilter::Off;
  }
};

}  // namespace

Expected<void, InstallError> install_global_subscriber(std::unique_ptr<Subscriber> subscriber) {
  Subscriber* expected = nullptr;
  // Must precede the refresh, through which the bridge reads this pointer.
  if (!the_subscriber.compare_exchange_strong(expected, subscriber.get(), std::memory_order_acq_rel)) {
    return Unexpected(InstallError::AlreadyInstalled);
  }
  (void)subscriber.release();  // owned by the_subscriber from now on
  // A bridge installed earlier answers from the subscriber now.
  detail::refresh_max_level();
  return {};
}

Subscriber* global_subscriber() noexcept { return the_subscriber.load(std::memory_order_acquire); }

std::unique_ptr<Logger> subscriber_bridge() { return std::make_unique<SubscriberBridge>(); }

}  // namespace platform::log
