#pragma once

#include "platform/base/expected.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/subscriber.hpp"

#include <memory>

// The process-wide default subscriber. It can be installed once; it then stays
// until the process ends.
namespace platform::log {

// Installs `subscriber` unless one is installed already (then `subscriber` is
// dropped and the earlier one stays).
platform::base::Expected<void, InstallError> install_global_subscriber(
    std::unique_ptr<Subscriber> subscriber);

// The installed subscriber, or null.
[[nodiscard]] Subscriber* global_subscriber() noexcept;

// A logger that hands the facade's records to the global subscriber (nothing is
// enabled while none is installed).
[[nodiscard]] std::unique_ptr<Logger> subscriber_bridge();

}  // namespace platform::log
