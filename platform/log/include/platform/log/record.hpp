#pragma once

#include "platform/log/level.hpp"

#include <string>

namespace platform::log {

// One formatted message with its level and the target of the module that wrote
// it (for example "kelvra_ecs::entity").
struct Record {
  Level level;
  std::string target;
  std::string message;
};

}  // namespace platform::log
