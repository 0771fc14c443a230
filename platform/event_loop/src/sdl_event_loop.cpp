#include "platform/event_loop/event_loop.hpp"

namespace platform::event_loop {

platform::base::Expected<std::unique_ptr<EventLoop>, EventLoopError> create_event_loop() {
  return platform::base::Unexpected(EventLoopError{EventLoopError::Kind::Os, "not available yet"});
}

}  // namespace platform::event_loop
