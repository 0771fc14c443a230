#include "kelvra_input/keyboard/key_code.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_input::keyboard {

namespace {

// The hash input of a physical key, folded into one word with the engine's fixed-seed mixer.
struct KeyCodeHashSink {
  std::uint64_t state = 0x452821E638D01377ull;
  void write_u64(std::uint64_t word) { state = platform::base::hash_combine(state, word); }
};

}  // namespace

std::uint64_t NativeKeyCode::fixed_hash() const {
  KeyCodeHashSink sink;
  reflect_hash_into(sink);
  return platform::base::hash_u64(sink.state);
}

std::uint64_t KeyCode::fixed_hash() const {
  KeyCodeHashSink sink;
  reflect_hash_into(sink);
  return platform::base::hash_u64(sink.state);
}

}  // namespace kelvra_input::keyboard
