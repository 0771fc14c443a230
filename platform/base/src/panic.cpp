#include "platform/base/panic.hpp"

namespace platform::base {

void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace platform::base
