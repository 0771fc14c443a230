#pragma once

// Open-addressing hash tables, `hash_table::Map` and `hash_table::Set`: the engine's `HashMap` and
// `HashSet` (hash.hpp gives them the fixed-seed hasher).
//
// The slots form groups of sixteen, each slot with one control byte: empty, deleted (a tombstone)
// or full with the low seven bits of its key's hash. A lookup starts at a group chosen from the
// hash and the table's capacity, compares the control bytes of a whole group at once and goes on
// through further groups in a triangular sequence until it meets a group with an empty slot. An
// insertion takes the first free slot of that sequence; iteration visits the slots in index order.
//
// Nothing but the hashes and the table's own history takes part: not the address of the storage,
// not a seed drawn at start-up. So the layout, and with it the iteration order, is a function of
// the keys, the hasher and the table's history (insertions, removals, reservations, copies): the
// same in every table and in every run. A copy is a replica of its source (same capacity, same
// slots), so it iterates in its source's order and goes on to behave as the source would.
//
// The start group takes the hash's upper bits through a multiply by an odd constant of the
// capacity's own. Were it the same bits at every capacity, filling a smaller table from a larger
// one in the larger one's order would fill the smaller table's groups front to back and then come
// round to the same groups with the rest, piling them into ever longer runs: quadratic time. With
// a constant per capacity, the orders at two capacities have nothing to do with each other.
//
// As with any open-addressing table, an insertion may move every element (references and
// iterators into the table are then invalid); a removal moves nothing, so erasing while iterating
// (`erase(it++)`) is fine. Elements are moved by their move constructor, which must not throw.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::base::hash_table {

namespace detail {

// A slot's control byte: EMPTY, DELETED, or the seven hash bits of a full slot (0 to 127).
// SENTINEL bytes follow the last slot: they end iteration and match nothing.
using Ctrl = std::int8_t;
inline constexpr Ctrl EMPTY = -128;
inline constexpr Ctrl DELETED = -2;
inline constexpr Ctrl SENTINEL = -1;
inline constexpr std::size_t GROUP_WIDTH = 16;
inline constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

// The control bytes of a table without storage: one group of sentinels, and another for the
// iterator's look-ahead.
struct alignas(GROUP_WIDTH) EmptyControl {
  Ctrl bytes[2 * GROUP_WIDTH];
};
inline constexpr EmptyControl EMPTY_CONTROL = [] {
  EmptyControl control{};
  for (Ctrl& byte : control.bytes) byte = SENTINEL;
  return control;
}();

// One bit per slot of a group (bit i: the group's slot i).
using Mask = std::uint32_t;

#if defined(__SSE2__)
class Group {
 public:
  explicit Group(const Ctrl* bytes) noexcept
      : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))) {}
  [[nodiscard]] Mask match(Ctrl tag) const noexcept {
    return mask(_mm_cmpeq_epi8(_mm_set1_epi8(tag), bytes_));
  }
  [[nodiscard]] Mask empty() const noexcept { return match(EMPTY); }
  // EMPTY and DELETED are the only bytes below SENTINEL.
  [[nodiscard]] Mask empty_or_deleted() const noexcept {
    return mask(_mm_cmpgt_epi8(_mm_set1_epi8(SENTINEL), bytes_));
  }

 private:
  static Mask mask(__m128i bits) noexcept { return static_cast<Mask>(_mm_movemask_epi8(bits)); }
  __m128i bytes_;
};
#else
class Group {
 public:
  explicit Group(const Ctrl* bytes) noexcept { std::memcpy(bytes_, bytes, GROUP_WIDTH); }
  [[nodiscard]] Mask match(Ctrl tag) const noexcept {
    Mask bits = 0;
    for (std::size_t i = 0; i < GROUP_WIDTH; ++i) bits |= Mask{bytes_[i] == tag} << i;
    return bits;
  }
  [[nodiscard]] Mask empty() const noexcept { return match(EMPTY); }
  [[nodiscard]] Mask empty_or_deleted() const noexcept {
    Mask bits = 0;
    for (std::size_t i = 0; i < GROUP_WIDTH; ++i) bits |= Mask{bytes_[i] < SENTINEL} << i;
    return bits;
  }

 private:
  Ctrl bytes_[GROUP_WIDTH];
};
#endif

constexpr Ctrl tag_of(std::uint64_t hash) noexcept { return static_cast<Ctrl>(hash & 0x7F); }

// A table's storage and counts, whatever its element type. The capacity is 0 or a power of two;
// below one group the slots share group 0 with sentinel bytes.
struct Core {
  Ctrl* ctrl = const_cast<Ctrl*>(EMPTY_CONTROL.bytes);
  std::byte* slots = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Empty slots that insertions may still fill before the table grows or is rebuilt.
  std::size_t growth_left = 0;
  // The start group of a lookup is the top bits of the hash's upper 57 bits times this odd
  // multiplier of the capacity's own: the product shifted right by `probe_shift`. One group:
  // multiplier 0.
  std::uint64_t probe_multiplier = 0;
  unsigned probe_shift = 63;
};

// The last group's index (the group count minus one).
constexpr std::size_t group_mask(std::size_t capacity) noexcept {
  return capacity > GROUP_WIDTH ? capacity / GROUP_WIDTH - 1 : 0;
}

// The group where a lookup for `hash` starts.
inline std::size_t home_group(const Core& core, std::uint64_t hash) noexcept {
  return static_cast<std::size_t>(((hash >> 7) * core.probe_multiplier) >> core.probe_shift);
}

// What a lookup answers: the index of the slot found or NOT_FOUND, or only whether there is one.
struct FoundIndex {
  static std::size_t hit(std::size_t index) noexcept { return index; }
  static std::size_t miss() noexcept { return NOT_FOUND; }
};
struct FoundAny {
  static bool hit(std::size_t) noexcept { return true; }
  static bool miss() noexcept { return false; }
};

// The lookup of `find_slot` past the group at `offset` (whose first slot it is), which had no
// empty slot. Apart from the first group, so that the common lookup, settled there, holds none of
// the state of the walk on (the stride, the table's extent) in registers.
template <class Found, class Matches>
[[gnu::always_inline]] inline auto find_slot_further(const Core& core, Ctrl tag, std::size_t offset,
                                                     Matches& matches) {
  // The first slots of the groups: stride / GROUP_WIDTH groups have been seen.
  const std::size_t last = group_mask(core.capacity) * GROUP_WIDTH;
  for (std::size_t stride = GROUP_WIDTH; stride <= last; stride += GROUP_WIDTH) {
    offset = (offset + stride) & last;
    const Group bytes(core.ctrl + offset);
    for (Mask candidates = bytes.match(tag); candidates != 0; candidates &= candidates - 1) {
      const std::size_t index = offset + static_cast<std::size_t>(std::countr_zero(candidates));
      if (matches(index)) return Found::hit(index);
    }
    if (bytes.empty() != 0) break;
  }
  return Found::miss();
}

// The first slot along `hash`'s sequence for which `matches(index)` holds, among the full slots
// whose control byte has the hash's seven bits (`Found::hit` of its index); `Found::miss()` at the
// first group with an empty slot, or when every group has been seen.
template <class Found = FoundIndex, class Matches>
[[gnu::always_inline]] inline auto find_slot(const Core& core, std::uint64_t hash, Matches&& matches) {
  const Ctrl tag = tag_of(hash);
  const std::size_t offset = home_group(core, hash) * GROUP_WIDTH;
  const Group bytes(core.ctrl + offset);
  for (Mask candidates = bytes.match(tag); candidates != 0; candidates &= candidates - 1) {
    const std::size_t index = offset + static_cast<std::size_t>(std::countr_zero(candidates));
    if (matches(index)) [[likely]]
      return Found::hit(index);
  }
  if (bytes.empty() != 0) [[likely]]
    return Found::miss();
  return find_slot_further<Found>(core, tag, offset, matches);
}

// `find_first_free` past the group at `offset` (whose first slot it is), which had no free slot.
std::size_t find_first_free_further(const Core& core, std::size_t offset) noexcept;

// The first free slot along `hash`'s sequence; NOT_FOUND when there is none.
[[gnu::always_inline]] inline std::size_t find_first_free(const Core& core, std::uint64_t hash) noexcept {
  const std::size_t offset = home_group(core, hash) * GROUP_WIDTH;
  const Mask free = Group(core.ctrl + offset).empty_or_deleted();
  if (free != 0) [[likely]]
    return offset + static_cast<std::size_t>(std::countr_zero(free));
  return find_first_free_further(core, offset);
}

// Moves past empty and deleted slots to the next full slot or the first sentinel.
inline std::size_t skip_free(const Ctrl* ctrl) noexcept {
  std::size_t skipped = 0;
  while (ctrl[skipped] < SENTINEL) {
    skipped += static_cast<std::size_t>(std::countr_one(Group(ctrl + skipped).empty_or_deleted()));
  }
  return skipped;
}

// What the untyped operations need to know of the element type.
struct SlotOps {
  std::size_t size;
  std::size_t align;
  // The hash of the element in `slot`, by the hasher of the table object `table`.
  std::uint64_t (*hash)(const void* table, const void* slot);
  // Moves the element from `from` into the raw slot `to` and ends the one at `from`.
  void (*relocate)(void* to, void* from) noexcept;
};

// How many elements a table of `capacity` slots holds before it grows.
constexpr std::size_t growth_of(std::size_t capacity) noexcept {
  return capacity <= GROUP_WIDTH / 2 ? capacity : capacity - capacity / 8;
}

// The smallest capacity that holds `count` elements.
std::size_t capacity_for(std::size_t count);

// New storage of `capacity` slots (a power of two), every slot empty; size 0.
void allocate(Core& core, std::size_t capacity, const SlotOps& ops);
// Frees the storage; the elements must have been ended.
void deallocate(Core& core, const SlotOps& ops) noexcept;
// Moves the elements into new storage of `capacity` slots (at least the size).
void resize(Core& core, std::size_t capacity, const SlotOps& ops, const void* table);
// prepare_insert when no growth is left: a tombstone along the sequence, or else a slot of the
// table grown or rebuilt.
std::size_t prepare_insert_without_growth(Core& core, std::uint64_t hash, const SlotOps& ops,
                                          const void* table, Ctrl& was);

// Claims a slot for a new element of `hash`, growing or rebuilding the table first when it must:
// its control byte is set and the size counts it. `was` receives the byte it had.
inline std::size_t prepare_insert(Core& core, std::uint64_t hash, const SlotOps& ops, const void* table,
                                  Ctrl& was) {
  if (core.growth_left == 0) return prepare_insert_without_growth(core, hash, ops, table, was);
  // An empty slot is left, so the sequence meets a free one.
  const std::size_t index = find_first_free(core, hash);
  was = core.ctrl[index];
  if (was == EMPTY) --core.growth_left;
  ++core.size;
  core.ctrl[index] = tag_of(hash);
  return index;
}
// The slot of the element for which `matches(index)` holds along `hash`'s sequence (`inserted`
// false), or else the slot prepare_insert claims (`inserted` true). A lookup that ends in its
// first group, which has an empty slot, already has the slot an insertion takes there.
template <class Matches>
[[gnu::always_inline]] inline std::size_t find_or_claim(Core& core, std::uint64_t hash, Matches&& matches,
                                                        const SlotOps& ops, const void* table, Ctrl& was,
                                                        bool& inserted) {
  const Ctrl tag = tag_of(hash);
  const std::size_t offset = home_group(core, hash) * GROUP_WIDTH;
  const Group bytes(core.ctrl + offset);
  for (Mask candidates = bytes.match(tag); candidates != 0; candidates &= candidates - 1) {
    const std::size_t index = offset + static_cast<std::size_t>(std::countr_zero(candidates));
    if (matches(index)) return index;
  }
  inserted = true;
  if (bytes.empty() != 0 && core.growth_left != 0) [[likely]] {
    const std::size_t index = offset + static_cast<std::size_t>(std::countr_zero(bytes.empty_or_deleted()));
    was = core.ctrl[index];
    if (was == EMPTY) --core.growth_left;
    ++core.size;
    core.ctrl[index] = tag;
    return index;
  }
  if (bytes.empty() == 0) {
    if (const std::size_t index = find_slot_further<FoundIndex>(core, tag, offset, matches);
        index != NOT_FOUND) {
      inserted = false;
      return index;
    }
  }
  return prepare_insert(core, hash, ops, table, was);
}
// Gives a slot claimed by prepare_insert back when the element could not be made.
void unclaim(Core& core, std::size_t index, Ctrl was) noexcept;
// Marks the slot of an ended element free.
void erase_at(Core& core, std::size_t index) noexcept;
// Marks every slot empty, keeping the storage; the elements must have been ended.
void reset(Core& core) noexcept;

template <bool TRANSPARENT>
struct KeyArg {
  template <class K, class Key>
  using type = K;
};
template <>
struct KeyArg<false> {
  template <class K, class Key>
  using type = Key;
};

template <class T>
inline constexpr bool IS_PAIR = false;
template <class A, class B>
inline constexpr bool IS_PAIR<std::pair<A, B>> = true;

template <class K, class V>
struct MapPolicy {
  static constexpr bool IS_MAP = true;
  using key_type = K;
  using value_type = std::pair<const K, V>;
  // What an extracted node holds: the key is its own there.
  using node_value = std::pair<K, V>;

  static const K& key(const value_type& value) noexcept { return value.first; }
  static const K& key(const node_value& value) noexcept { return value.first; }
  // The key of a stored pair is moved out only when its slot ends right after (as the standard
  // library's node handles do), so no lookup ever sees the moved-from key.
  static K&& take_key(value_type& value) noexcept { return std::move(const_cast<K&>(value.first)); }
  static void move_into(void* to, value_type& from) {
    ::new (to) value_type(take_key(from), std::move(from.second));
  }
  static void relocate(void* to, value_type* from) noexcept {
    move_into(to, *from);
    from->~value_type();
  }
  static node_value take(value_type& value) { return node_value(take_key(value), std::move(value.second)); }
  static void construct_from_node(void* to, node_value&& node) {
    ::new (to) value_type(std::move(node.first), std::move(node.second));
  }
};

template <class K>
struct SetPolicy {
  static constexpr bool IS_MAP = false;
  using key_type = K;
  using value_type = K;
  using node_value = K;

  static const K& key(const K& value) noexcept { return value; }
  static void move_into(void* to, K& from) { ::new (to) K(std::move(from)); }
  static void relocate(void* to, K* from) noexcept {
    move_into(to, *from);
    from->~K();
  }
  static K take(K& value) { return K(std::move(value)); }
  static void construct_from_node(void* to, K&& node) { ::new (to) K(std::move(node)); }
};

}  // namespace detail

// The table both kinds share; `Map` and `Set` below are what code names.
template <class Policy, class H, class Eq>
class Table {
  template <class T>
  static constexpr bool TRANSPARENT_FOR = requires { typename T::is_transparent; };

 public:
  using key_type = typename Policy::key_type;
  using value_type = typename Policy::value_type;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using hasher = H;
  using key_equal = Eq;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;

  // Lookups take any key type when both the hasher and the equality are transparent.
  template <class K>
  using key_arg =
      typename detail::KeyArg<TRANSPARENT_FOR<H> && TRANSPARENT_FOR<Eq>>::template type<K, key_type>;

  template <bool CONST>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Policy::value_type;
    using difference_type = std::ptrdiff_t;
    // A set's elements are its keys: never changed in place.
    using reference = std::conditional_t<CONST || !Policy::IS_MAP, const value_type&, value_type&>;
    using pointer = std::remove_reference_t<reference>*;

    Iter() = default;
    operator Iter<true>() const noexcept  // NOLINT: a mutable iterator converts
      requires(!CONST)
    {
      return Iter<true>(ctrl_, slot_);
    }

    reference operator*() const noexcept { return *slot_; }
    pointer operator->() const noexcept { return slot_; }
    Iter& operator++() noexcept {
      const std::size_t step = 1 + detail::skip_free(ctrl_ + 1);
      ctrl_ += step;
      slot_ += step;
      return *this;
    }
    Iter operator++(int) noexcept {
      Iter before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) noexcept { return a.ctrl_ == b.ctrl_; }

   private:
    friend class Table;
    template <bool>
    friend class Iter;
    Iter(const detail::Ctrl* ctrl, typename Policy::value_type* slot) noexcept : ctrl_(ctrl), slot_(slot) {}

    const detail::Ctrl* ctrl_ = nullptr;
    typename Policy::value_type* slot_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  // An element taken out of a table (`extract`), to be inserted into another or dropped.
  class node_type {
   public:
    node_type() = default;
    node_type(node_type&&) noexcept = default;
    node_type& operator=(node_type&&) noexcept = default;

    [[nodiscard]] bool empty() const noexcept { return !value_.has_value(); }
    explicit operator bool() const noexcept { return value_.has_value(); }

    auto& key() const noexcept
      requires Policy::IS_MAP
    {
      return value_->first;
    }
    auto& mapped() const noexcept
      requires Policy::IS_MAP
    {
      return value_->second;
    }
    auto& value() const noexcept
      requires(!Policy::IS_MAP)
    {
      return *value_;
    }

   private:
    friend class Table;
    mutable std::optional<typename Policy::node_value> value_;
  };

  struct insert_return_type {
    iterator position;
    bool inserted;
    node_type node;
  };

  Table() noexcept(std::is_nothrow_default_constructible_v<H> &&
                   std::is_nothrow_default_constructible_v<Eq>) = default;
  explicit Table(size_type bucket_count, const H& hash = H(), const Eq& eq = Eq()) : hash_(hash), eq_(eq) {
    if (bucket_count != 0) detail::allocate(core_, std::bit_ceil(bucket_count), slot_ops());
  }
  template <class InputIt>
  Table(InputIt first, InputIt last, size_type bucket_count = 0, const H& hash = H(), const Eq& eq = Eq())
      : Table(bucket_count, hash, eq) {
    insert(first, last);
  }
  Table(std::initializer_list<value_type> init, size_type bucket_count = 0, const H& hash = H(),
        const Eq& eq = Eq())
      : Table(init.begin(), init.end(), bucket_count, hash, eq) {}

  // A replica: the same capacity and every element in the same slot.
  Table(const Table& other) : hash_(other.hash_), eq_(other.eq_) {
    if (other.core_.capacity == 0) return;
    detail::allocate(core_, other.core_.capacity, slot_ops());
    std::memcpy(core_.ctrl, other.core_.ctrl, core_.capacity);
    if constexpr (byte_relocatable()) {
      std::memcpy(core_.slots, other.core_.slots, core_.capacity * sizeof(value_type));
    } else {
      std::size_t made = 0;
      try {
        for (; made < core_.capacity; ++made) {
          if (is_full(made)) ::new (slot(made)) value_type(*other.slot(made));
        }
      } catch (...) {
        for (std::size_t i = 0; i < made; ++i) {
          if (is_full(i)) slot(i)->~value_type();
        }
        detail::deallocate(core_, slot_ops());
        throw;
      }
    }
    core_.size = other.core_.size;
    core_.growth_left = other.core_.growth_left;
  }
  Table(Table&& other) noexcept(std::is_nothrow_move_constructible_v<H> &&
                                std::is_nothrow_move_constructible_v<Eq>)
      : core_(std::exchange(other.core_, detail::Core{})),
        hash_(std::move(other.hash_)),
        eq_(std::move(other.eq_)) {}

  Table& operator=(const Table& other) {
    if (this != &other) {
      Table copy(other);
      swap(copy);
    }
    return *this;
  }
  Table& operator=(Table&& other) noexcept(std::is_nothrow_move_assignable_v<H> &&
                                           std::is_nothrow_move_assignable_v<Eq>) {
    if (this != &other) {
      destroy_all();
      detail::deallocate(core_, slot_ops());
      core_ = std::exchange(other.core_, detail::Core{});
      hash_ = std::move(other.hash_);
      eq_ = std::move(other.eq_);
    }
    return *this;
  }

  ~Table() {
    destroy_all();
    detail::deallocate(core_, slot_ops());
  }

  [[nodiscard]] iterator begin() noexcept {
    const std::size_t first = detail::skip_free(core_.ctrl);
    return iterator(core_.ctrl + first, slot(first));
  }
  [[nodiscard]] iterator end() noexcept {
    return iterator(core_.ctrl + core_.capacity, slot(core_.capacity));
  }
  [[nodiscard]] const_iterator begin() const noexcept { return const_cast<Table*>(this)->begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return const_cast<Table*>(this)->end(); }
  [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
  [[nodiscard]] const_iterator cend() const noexcept { return end(); }

  [[nodiscard]] bool empty() const noexcept { return core_.size == 0; }
  [[nodiscard]] size_type size() const noexcept { return core_.size; }
  [[nodiscard]] size_type capacity() const noexcept { return core_.capacity; }
  [[nodiscard]] size_type max_size() const noexcept {
    return std::numeric_limits<std::size_t>::max() / 4 / (sizeof(value_type) + 1);
  }

  // Calls `f(element)` for every element held in the slots [first, last) of the storage, in
  // iteration order; `first <= last <= capacity()`. Ranges that cut [0, capacity()) into parts
  // visit every element once between them, so that several threads may read one table, each its
  // own part, while nobody changes it.
  template <class F>
  void for_each_in_slots(size_type first, size_type last, F&& f) const {
    constexpr std::size_t WIDTH = detail::GROUP_WIDTH;
    for (std::size_t group = first - first % WIDTH; group < last; group += WIDTH) {
      // A group's free slots are its empty and deleted ones; past the last slot of a small table
      // come sentinels, which the range leaves out.
      detail::Mask full = ~detail::Group(core_.ctrl + group).empty_or_deleted() & ((1u << WIDTH) - 1);
      if (group < first) full &= ~((1u << (first - group)) - 1);
      if (last - group < WIDTH) full &= (1u << (last - group)) - 1;
      for (; full != 0; full &= full - 1) {
        const std::size_t index = group + static_cast<std::size_t>(std::countr_zero(full));
        f(static_cast<const value_type&>(*slot(index)));
      }
    }
  }

  // Ends every element. Storage of more than 128 slots is given back; smaller storage is kept.
  void clear() noexcept {
    destroy_all();
    if (core_.capacity > 128) {
      detail::deallocate(core_, slot_ops());
      core_ = detail::Core{};
    } else {
      detail::reset(core_);
    }
  }

  std::pair<iterator, bool> insert(const value_type& value) {
    return find_or_insert(Policy::key(value), [&](void* to) { ::new (to) value_type(value); });
  }
  std::pair<iterator, bool> insert(value_type&& value) {
    return find_or_insert(Policy::key(value), [&](void* to) { ::new (to) value_type(std::move(value)); });
  }
  template <class P>
    requires std::is_constructible_v<value_type, P&&>
  std::pair<iterator, bool> insert(P&& value) {
    return emplace(std::forward<P>(value));
  }
  iterator insert(const_iterator, const value_type& value) { return insert(value).first; }
  iterator insert(const_iterator, value_type&& value) { return insert(std::move(value)).first; }
  template <class InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) emplace(*first);
  }
  void insert(std::initializer_list<value_type> init) { insert(init.begin(), init.end()); }
  insert_return_type insert(node_type&& node) {
    if (node.empty()) return {end(), false, node_type()};
    auto [it, inserted] = find_or_insert(Policy::key(*node.value_), [&](void* to) {
      Policy::construct_from_node(to, std::move(*node.value_));
    });
    if (!inserted) return {it, false, std::move(node)};
    node.value_.reset();
    return {it, true, node_type()};
  }
  iterator insert(const_iterator, node_type&& node) { return insert(std::move(node)).position; }

  // Looks the key up before making anything when the arguments show it (a key and a value, a
  // pair, a piecewise key of one argument; a set's element); otherwise makes the element first.
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return emplace_decomposed(std::forward<Args>(args)...);
  }
  template <class... Args>
  iterator emplace_hint(const_iterator, Args&&... args) {
    return emplace(std::forward<Args>(args)...).first;
  }

  template <class K = key_type>
  [[nodiscard]] iterator find(const key_arg<K>& key) {
    const std::size_t index = find_index(key);
    return index == detail::NOT_FOUND ? end() : iterator_at(index);
  }
  template <class K = key_type>
  [[nodiscard]] const_iterator find(const key_arg<K>& key) const {
    return const_cast<Table*>(this)->find(key);
  }
  // The same with the key's hash already at hand (it must be what the hasher gives).
  template <class K = key_type>
  [[nodiscard]] iterator find(const key_arg<K>& key, std::size_t hash) {
    const std::size_t index = find_index(key, static_cast<std::uint64_t>(hash));
    return index == detail::NOT_FOUND ? end() : iterator_at(index);
  }
  template <class K = key_type>
  [[nodiscard]] const_iterator find(const key_arg<K>& key, std::size_t hash) const {
    return const_cast<Table*>(this)->find(key, hash);
  }
  template <class K = key_type>
  [[nodiscard]] bool contains(const key_arg<K>& key) const {
    return detail::find_slot<detail::FoundAny>(core_, hash_of(key), matcher(key));
  }
  template <class K = key_type>
  [[nodiscard]] size_type count(const key_arg<K>& key) const {
    return contains(key) ? 1 : 0;
  }
  // Loads the memory a lookup of the key would touch first.
  template <class K = key_type>
  void prefetch(const key_arg<K>& key) const noexcept {
    const std::size_t first = detail::home_group(core_, hash_of(key)) * detail::GROUP_WIDTH;
    __builtin_prefetch(core_.ctrl + first);
    if (core_.capacity != 0) __builtin_prefetch(slot(first));
  }

  void erase(const_iterator position) noexcept {
    const auto index = static_cast<std::size_t>(position.ctrl_ - core_.ctrl);
    slot(index)->~value_type();
    detail::erase_at(core_, index);
  }
  void erase(iterator position) noexcept { erase(const_iterator(position)); }
  iterator erase(const_iterator first, const_iterator last) noexcept {
    while (first != last) erase(first++);
    return iterator(last.ctrl_, last.slot_);
  }
  template <class K = key_type>
  size_type erase(const key_arg<K>& key) {
    const std::size_t index = find_index(key);
    if (index == detail::NOT_FOUND) return 0;
    erase(const_iterator(iterator_at(index)));
    return 1;
  }

  node_type extract(const_iterator position) {
    node_type node;
    node.value_.emplace(Policy::take(*position.slot_));
    erase(position);
    return node;
  }
  node_type extract(iterator position) { return extract(const_iterator(position)); }
  template <class K = key_type>
  node_type extract(const key_arg<K>& key) {
    const std::size_t index = find_index(key);
    if (index == detail::NOT_FOUND) return node_type();
    return extract(const_iterator(iterator_at(index)));
  }

  // Room for `count` elements without growing.
  void reserve(size_type count) {
    if (count > core_.size + core_.growth_left) {
      detail::resize(core_, detail::capacity_for(count), slot_ops(), this);
    }
  }
  // Storage of at least `count` slots and room for the elements; 0 shrinks to what they need.
  void rehash(size_type count) {
    if (count == 0 && core_.size == 0) {
      if (core_.capacity != 0) {
        detail::deallocate(core_, slot_ops());
        core_ = detail::Core{};
      }
      return;
    }
    const std::size_t needed = detail::capacity_for(core_.size);
    const std::size_t asked = count == 0 ? 0 : std::bit_ceil(count);
    const std::size_t wanted = asked > needed ? asked : needed;
    if (count == 0 || wanted > core_.capacity) detail::resize(core_, wanted, slot_ops(), this);
  }

  void swap(Table& other) noexcept(std::is_nothrow_swappable_v<H> && std::is_nothrow_swappable_v<Eq>) {
    using std::swap;
    swap(core_, other.core_);
    swap(hash_, other.hash_);
    swap(eq_, other.eq_);
  }
  friend void swap(Table& a, Table& b) noexcept(noexcept(a.swap(b))) { a.swap(b); }

  [[nodiscard]] hasher hash_function() const { return hash_; }
  [[nodiscard]] key_equal key_eq() const { return eq_; }

  // Equal sizes and every element of one found, equal, in the other.
  friend bool operator==(const Table& a, const Table& b) {
    if (a.size() != b.size()) return false;
    for (const value_type& element : a) {
      const auto found = b.find(Policy::key(element));
      if (found == b.end() || !(*found == element)) return false;
    }
    return true;
  }

 protected:
  template <class K, class Construct>
  std::pair<iterator, bool> find_or_insert(const K& key, Construct&& construct) {
    detail::Ctrl was = detail::EMPTY;
    bool inserted = false;
    const std::size_t index =
        detail::find_or_claim(core_, hash_of(key), matcher(key), slot_ops(), this, was, inserted);
    if (!inserted) return {iterator_at(index), false};
    try {
      construct(static_cast<void*>(slot(index)));
    } catch (...) {
      detail::unclaim(core_, index, was);
      throw;
    }
    return {iterator_at(index), true};
  }

 private:
  // Elements that can move as bytes: resizing and copying copy the slots.
  static constexpr bool byte_relocatable() noexcept {
    return std::is_trivially_copy_constructible_v<value_type> && std::is_trivially_destructible_v<value_type>;
  }

  template <class K>
  static constexpr bool LOOKS_UP =
      std::is_same_v<K, key_type> ||
      (TRANSPARENT_FOR<H> && TRANSPARENT_FOR<Eq> && std::is_invocable_v<const H&, const K&> &&
       std::is_invocable_r_v<bool, const Eq&, const key_type&, const K&>);

  static std::uint64_t hash_slot(const void* table, const void* element) {
    return static_cast<const Table*>(table)->hash_of(Policy::key(*static_cast<const value_type*>(element)));
  }
  static void relocate_slot(void* to, void* from) noexcept {
    if constexpr (byte_relocatable()) {
      std::memcpy(to, from, sizeof(value_type));
    } else {
      Policy::relocate(to, static_cast<value_type*>(from));
    }
  }
  static const detail::SlotOps& slot_ops() noexcept {
    static constexpr detail::SlotOps OPS{sizeof(value_type), alignof(value_type), &hash_slot, &relocate_slot};
    return OPS;
  }

  template <class K>
  std::uint64_t hash_of(const K& key) const {
    return static_cast<std::uint64_t>(hash_(key));
  }
  template <class K>
  std::size_t find_index(const K& key) const {
    return find_index(key, hash_of(key));
  }
  template <class K>
  std::size_t find_index(const K& key, std::uint64_t hash) const {
    return detail::find_slot(core_, hash, matcher(key));
  }
  // Whether the element in a slot has the key.
  template <class K>
  auto matcher(const K& key) const noexcept {
    return [this, &key](std::size_t index) { return eq_(Policy::key(*slot(index)), key); };
  }

  value_type* slot(std::size_t index) const noexcept {
    return reinterpret_cast<value_type*>(core_.slots + index * sizeof(value_type));
  }
  bool is_full(std::size_t index) const noexcept { return core_.ctrl[index] >= 0; }
  iterator iterator_at(std::size_t index) noexcept { return iterator(core_.ctrl + index, slot(index)); }

  void destroy_all() noexcept {
    if constexpr (!std::is_trivially_destructible_v<value_type>) {
      if (core_.size == 0) return;
      for (std::size_t i = 0; i < core_.capacity; ++i) {
        if (is_full(i)) slot(i)->~value_type();
      }
    }
  }

  template <class... Args>
  std::pair<iterator, bool> emplace_decomposed(Args&&... args) {
    return emplace_made(std::forward<Args>(args)...);
  }
  template <class A>
    requires(!Policy::IS_MAP && LOOKS_UP<std::remove_cvref_t<A>>)
  std::pair<iterator, bool> emplace_decomposed(A&& element) {
    return find_or_insert(element, [&](void* to) { ::new (to) value_type(std::forward<A>(element)); });
  }
  template <class A, class B>
    requires(Policy::IS_MAP && LOOKS_UP<std::remove_cvref_t<A>>)
  std::pair<iterator, bool> emplace_decomposed(A&& key, B&& mapped) {
    return find_or_insert(key, [&](void* to) {
      ::new (to) value_type(std::forward<A>(key), std::forward<B>(mapped));
    });
  }
  template <class P>
    requires(Policy::IS_MAP && detail::IS_PAIR<std::remove_cvref_t<P>> &&
             LOOKS_UP<std::remove_cvref_t<typename std::remove_cvref_t<P>::first_type>>)
  std::pair<iterator, bool> emplace_decomposed(P&& pair) {
    return find_or_insert(pair.first, [&](void* to) { ::new (to) value_type(std::forward<P>(pair)); });
  }
  template <class KeyArgs, class MappedArgs>
    requires(Policy::IS_MAP && std::tuple_size_v<std::remove_cvref_t<KeyArgs>> == 1 &&
             LOOKS_UP<std::remove_cvref_t<std::tuple_element_t<0, std::remove_cvref_t<KeyArgs>>>>)
  std::pair<iterator, bool> emplace_decomposed(std::piecewise_construct_t, KeyArgs&& key_args,
                                               MappedArgs&& mapped_args) {
    return find_or_insert(std::get<0>(key_args), [&](void* to) {
      ::new (to) value_type(std::piecewise_construct, std::forward<KeyArgs>(key_args),
                            std::forward<MappedArgs>(mapped_args));
    });
  }
  // The element made first, then moved in when its key is new.
  template <class... Args>
  std::pair<iterator, bool> emplace_made(Args&&... args) {
    value_type made(std::forward<Args>(args)...);
    return find_or_insert(Policy::key(made), [&](void* to) { Policy::move_into(to, made); });
  }

  detail::Core core_;
  [[no_unique_address]] H hash_;
  [[no_unique_address]] Eq eq_;
};

// Removes every element for which `predicate` holds; returns how many it removed.
template <class Policy, class H, class Eq, class Predicate>
std::size_t erase_if(Table<Policy, H, Eq>& table, Predicate predicate) {
  std::size_t removed = 0;
  for (auto it = table.begin(), end = table.end(); it != end;) {
    if (predicate(*it)) {
      table.erase(it++);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

template <class K, class V, class H, class Eq>
class Map : public Table<detail::MapPolicy<K, V>, H, Eq> {
  using Base = Table<detail::MapPolicy<K, V>, H, Eq>;

 public:
  using mapped_type = V;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::key_type;
  using typename Base::value_type;
  template <class K2>
  using key_arg = typename Base::template key_arg<K2>;

  using Base::Base;

  template <class K2 = key_type, class... Args>
    requires(!std::is_convertible_v<K2, const_iterator>)
  std::pair<iterator, bool> try_emplace(key_arg<K2>&& key, Args&&... args) {
    return try_emplace_key(std::forward<key_arg<K2>>(key), std::forward<Args>(args)...);
  }
  template <class K2 = key_type, class... Args>
    requires(!std::is_convertible_v<K2, const_iterator>)
  std::pair<iterator, bool> try_emplace(const key_arg<K2>& key, Args&&... args) {
    return try_emplace_key(key, std::forward<Args>(args)...);
  }
  template <class K2 = key_type, class... Args>
  iterator try_emplace(const_iterator, key_arg<K2>&& key, Args&&... args) {
    return try_emplace_key(std::forward<key_arg<K2>>(key), std::forward<Args>(args)...).first;
  }
  template <class K2 = key_type, class... Args>
  iterator try_emplace(const_iterator, const key_arg<K2>& key, Args&&... args) {
    return try_emplace_key(key, std::forward<Args>(args)...).first;
  }

  template <class K2 = key_type, class M>
  std::pair<iterator, bool> insert_or_assign(key_arg<K2>&& key, M&& value) {
    return assign_key(std::forward<key_arg<K2>>(key), std::forward<M>(value));
  }
  template <class K2 = key_type, class M>
  std::pair<iterator, bool> insert_or_assign(const key_arg<K2>& key, M&& value) {
    return assign_key(key, std::forward<M>(value));
  }

  template <class K2 = key_type>
  V& operator[](key_arg<K2>&& key) {
    return try_emplace_key(std::forward<key_arg<K2>>(key)).first->second;
  }
  template <class K2 = key_type>
  V& operator[](const key_arg<K2>& key) {
    return try_emplace_key(key).first->second;
  }

  template <class K2 = key_type>
  V& at(const key_arg<K2>& key) {
    auto found = this->find(key);
    if (found == this->end()) throw std::out_of_range("hash map: no such key");
    return found->second;
  }
  template <class K2 = key_type>
  const V& at(const key_arg<K2>& key) const {
    auto found = this->find(key);
    if (found == this->end()) throw std::out_of_range("hash map: no such key");
    return found->second;
  }

 private:
  template <class K2, class... Args>
  std::pair<iterator, bool> try_emplace_key(K2&& key, Args&&... args) {
    return this->find_or_insert(key, [&](void* to) {
      ::new (to) value_type(std::piecewise_construct, std::forward_as_tuple(std::forward<K2>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    });
  }
  template <class K2, class M>
  std::pair<iterator, bool> assign_key(K2&& key, M&& value) {
    auto result = this->find_or_insert(
        key, [&](void* to) { ::new (to) value_type(std::forward<K2>(key), std::forward<M>(value)); });
    if (!result.second) result.first->second = std::forward<M>(value);
    return result;
  }
};

template <class K, class H, class Eq>
class Set : public Table<detail::SetPolicy<K>, H, Eq> {
  using Base = Table<detail::SetPolicy<K>, H, Eq>;

 public:
  using Base::Base;
};

}  // namespace platform::base::hash_table
