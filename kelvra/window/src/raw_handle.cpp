#include "kelvra_window/raw_handle.hpp"

namespace kelvra_window::raw_handle {

ThreadLockedRawWindowHandleWrapper RawHandleWrapper::get_handle() const {
  return ThreadLockedRawWindowHandleWrapper(*this);
}

void RawHandleWrapperHolder::set(RawHandleWrapper wrapper) {
  std::optional<RawHandleWrapper> dropped;
  {
    const std::lock_guard<std::mutex> lock(slot_->mutex);
    dropped = std::exchange(slot_->wrapper, std::move(wrapper));
  }
  // The earlier wrapper, and perhaps the last share of its OS window, goes after the lock.
}

std::optional<RawHandleWrapper> RawHandleWrapperHolder::get() const {
  const std::lock_guard<std::mutex> lock(slot_->mutex);
  return slot_->wrapper;
}

}  // namespace kelvra_window::raw_handle
