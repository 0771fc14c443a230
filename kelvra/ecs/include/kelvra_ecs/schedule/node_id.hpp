#pragma once

#include <platform/base/hash.hpp>
#include <platform/base/slot_map.hpp>

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <string>
#include <utility>

// The identifiers of a schedule graph's nodes: systems and system sets.
namespace kelvra_ecs {

namespace node_detail {
template <class Tag>
struct Key {
  platform::base::KeyData key;

  constexpr Key() = default;
  constexpr Key(platform::base::KeyData data) : key(data) {}

  [[nodiscard]] constexpr platform::base::KeyData data() const noexcept { return key; }
  [[nodiscard]] constexpr std::uint32_t index() const noexcept { return key.index; }
  [[nodiscard]] constexpr std::uint32_t version() const noexcept { return key.version; }
  [[nodiscard]] constexpr bool is_null() const noexcept { return key.is_null(); }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_u64((static_cast<std::uint64_t>(key.index) << 32) | key.version);
  }
  // "SystemKey(0v1)", or "SystemKey(null)" for the null key.
  [[nodiscard]] std::string debug_string() const {
    if (is_null()) return fmt::format("{}(null)", Tag::NAME);
    return fmt::format("{}({}v{})", Tag::NAME, key.index, key.version);
  }

  friend constexpr bool operator==(Key, Key) noexcept = default;
  friend constexpr auto operator<=>(Key, Key) noexcept = default;
};
struct SystemKeyTag {
  static constexpr const char* NAME = "SystemKey";
};
struct SystemSetKeyTag {
  static constexpr const char* NAME = "SystemSetKey";
};
}  // namespace node_detail

// Key of a system in a schedule's system store.
using SystemKey = node_detail::Key<node_detail::SystemKeyTag>;
// Key of a system set in a schedule's set store.
using SystemSetKey = node_detail::Key<node_detail::SystemSetKeyTag>;

// A node of a schedule graph: a system or a system set. Every system orders
// before every set; nodes of one kind order by key.
class NodeId {
 public:
  constexpr NodeId(SystemKey key) noexcept : key_(key.data()), is_system_(true) {}
  constexpr NodeId(SystemSetKey key) noexcept : key_(key.data()), is_system_(false) {}
  // From the compact form: the key's words and whether it names a system.
  constexpr NodeId(platform::base::KeyData key, bool is_system) noexcept : key_(key), is_system_(is_system) {}

  [[nodiscard]] constexpr bool is_system() const noexcept { return is_system_; }
  [[nodiscard]] constexpr bool is_set() const noexcept { return !is_system_; }
  // 0 for a system, 1 for a set.
  [[nodiscard]] constexpr std::uint8_t kind() const noexcept { return is_system_ ? 0 : 1; }
  [[nodiscard]] constexpr platform::base::KeyData key_data() const noexcept { return key_; }
  // The key of a system node; the caller checks is_system().
  [[nodiscard]] constexpr SystemKey as_system() const noexcept { return SystemKey{key_}; }
  // The key of a set node; the caller checks is_set().
  [[nodiscard]] constexpr SystemSetKey as_set() const noexcept { return SystemSetKey{key_}; }

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(platform::base::hash_u64(kind()),
                                        (static_cast<std::uint64_t>(key_.index) << 32) | key_.version);
  }
  // "System(SystemKey(0v1))" or "Set(SystemSetKey(0v1))".
  [[nodiscard]] std::string debug_string() const {
    return is_system_ ? fmt::format("System({})", as_system().debug_string())
                      : fmt::format("Set({})", as_set().debug_string());
  }

  friend constexpr bool operator==(NodeId a, NodeId b) noexcept {
    return a.is_system_ == b.is_system_ && a.key_ == b.key_;
  }
  friend constexpr std::strong_ordering operator<=>(NodeId a, NodeId b) noexcept {
    if (auto c = a.kind() <=> b.kind(); c != 0) return c;
    return a.key_ <=> b.key_;
  }

 private:
  platform::base::KeyData key_;
  bool is_system_;
};

// The side of an edge, seen from one of its nodes.
enum class Direction : std::uint8_t { Outgoing = 0, Incoming = 1 };

[[nodiscard]] constexpr Direction opposite(Direction d) noexcept {
  return d == Direction::Outgoing ? Direction::Incoming : Direction::Outgoing;
}

// An adjacency entry of a graph over NodeId: the neighbour and the side.
struct CompactNodeIdAndDirection {
  platform::base::KeyData key;
  bool is_system;
  Direction direction;

  [[nodiscard]] static constexpr CompactNodeIdAndDirection store(NodeId node, Direction direction) noexcept {
    return {node.key_data(), node.is_system(), direction};
  }
  [[nodiscard]] constexpr std::pair<NodeId, Direction> load() const noexcept {
    return {NodeId(key, is_system), direction};
  }
  friend constexpr bool operator==(CompactNodeIdAndDirection, CompactNodeIdAndDirection) noexcept = default;
};

// An edge-set entry of a graph over NodeId.
struct CompactNodeIdPair {
  platform::base::KeyData key_a;
  platform::base::KeyData key_b;
  bool is_system_a;
  bool is_system_b;

  [[nodiscard]] static constexpr CompactNodeIdPair store(NodeId a, NodeId b) noexcept {
    return {a.key_data(), b.key_data(), a.is_system(), b.is_system()};
  }
  [[nodiscard]] constexpr std::pair<NodeId, NodeId> load() const noexcept {
    return {NodeId(key_a, is_system_a), NodeId(key_b, is_system_b)};
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    std::uint64_t h = platform::base::hash_u64((static_cast<std::uint64_t>(key_a.index) << 32) | key_a.version);
    h = platform::base::hash_combine(h, (static_cast<std::uint64_t>(key_b.index) << 32) | key_b.version);
    return platform::base::hash_combine(h, (is_system_a ? 1u : 0u) | (is_system_b ? 2u : 0u));
  }
  friend constexpr bool operator==(CompactNodeIdPair, CompactNodeIdPair) noexcept = default;
};

}  // namespace kelvra_ecs
