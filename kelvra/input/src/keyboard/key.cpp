#include "kelvra_input/keyboard/key.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_input::keyboard {

namespace {

// The hash input of a logical key, folded into one word with the engine's fixed-seed mixer.
struct KeyHashSink {
  std::uint64_t state = 0xBE5466CF34E90C6Cull;
  void write_u64(std::uint64_t word) { state = platform::base::hash_combine(state, word); }
  void write_bytes(std::string_view bytes) { write_u64(platform::base::hash_bytes(bytes)); }
};

}  // namespace

// Constant-initialised, so that other start-up code may use them in any order. Their destructors
// release nothing (no text is held) and leave their bytes as they were, so a use while the exit
// handlers run still reads the same key.
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
constinit const NativeKey NativeKey::Unidentified{NativeKey::Variant::Unidentified, 0, 0};

#define KELVRA_INPUT_KEY_DEFINITION(NAME) constinit const Key Key::NAME{Key::Variant::NAME};
KELVRA_INPUT_KEY_UNIT_VARIANTS(KELVRA_INPUT_KEY_DEFINITION)
#undef KELVRA_INPUT_KEY_DEFINITION
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END

std::uint64_t NativeKey::fixed_hash() const {
  KeyHashSink sink;
  reflect_hash_into(sink);
  return platform::base::hash_u64(sink.state);
}

Key Key::Character(ShortString text) {
  Key out(Variant::Character);
  out.payload_.text = std::move(text);
  return out;
}

Key Key::Unidentified(NativeKey native) {
  Key out(Variant::Unidentified);
  out.payload_.native = std::move(native);
  return out;
}

Key Key::Dead(std::optional<char32_t> character) {
  Key out(Variant::Dead);
  out.payload_.dead = character;
  return out;
}

void Key::construct_empty_payload() {
  switch (variant_) {
    case Variant::Character:
      std::construct_at(&payload_.text);
      break;
    case Variant::Unidentified:
      std::construct_at(&payload_.native, NativeKey::Unidentified);
      break;
    case Variant::Dead:
      std::construct_at(&payload_.dead);
      break;
    default:
      break;
  }
}

void Key::construct_copy(const Key& other) noexcept {
  switch (variant_) {
    case Variant::Character:
      std::construct_at(&payload_.text, other.payload_.text);
      break;
    case Variant::Unidentified:
      std::construct_at(&payload_.native, other.payload_.native);
      break;
    case Variant::Dead:
      std::construct_at(&payload_.dead, other.payload_.dead);
      break;
    default:
      break;
  }
}

// Takes the payload and leaves `other` in its variant with an empty one.
void Key::construct_moved(Key& other) noexcept {
  switch (variant_) {
    case Variant::Character:
      std::construct_at(&payload_.text, std::exchange(other.payload_.text, ShortString()));
      break;
    case Variant::Unidentified:
      std::construct_at(&payload_.native, std::exchange(other.payload_.native, NativeKey::Unidentified));
      break;
    case Variant::Dead:
      std::construct_at(&payload_.dead, other.payload_.dead);
      break;
    default:
      break;
  }
}

std::uint64_t Key::fixed_hash() const {
  KeyHashSink sink;
  reflect_hash_into(sink);
  return platform::base::hash_u64(sink.state);
}

}  // namespace kelvra_input::keyboard
