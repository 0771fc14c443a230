#pragma once

// Tables keyed by entities: `entity_table::Map` and `entity_table::Set`, behind `EntityHashMap`,
// `EntityHashSet` and the render world's `MainEntity` tables.
//
// An entity is a row and a generation, and the rows a World hands out are small and dense. So the
// entries live in one dense array in insertion order, and a paged sparse array indexed by the row
// holds the position of the row's entry in it: no hash. Entities met in row order are found in
// consecutive slots of one page, and a row no page holds is absent at once (the far rows of
// `PLACEHOLDER` or of a fresh World's ids included). Two entries may share a row (a stale entity
// and its successor): the row's slot points at the newest and holds its generation, so that a
// lookup of it reads the slot alone, and each entry links to the next one of its row; a lookup
// compares the whole entity.
//
// Pages hold 256 rows. The page directory covers the pages from 0 up to a bound proportional to
// the pages held; a page beyond it (a row far from all the others) is kept in a small side map.
// Memory therefore follows what the table holds, never the largest row.
//
// A table of at most `SMALL_CAPACITY` entries has no row index: a lookup compares the entities of
// the dense array in turn, which is as fast for a handful of entries, and a table made and dropped
// every frame for a few entities pays for no page. The index is built when the array grows past
// that.
//
// Iteration visits the entries in the dense array's order: the order they were inserted in, a
// function of the table's history alone (no addresses, no seeds). A copy inserts the entries in
// that order, so it iterates as its source does. Removing an entry leaves a hole and moves
// nothing, so erasing while iterating (`erase(it++)`, `erase_if`) is fine; an insertion that finds
// the array full closes the holes first (keeping the order), and may move every element:
// references and iterators are then invalid. Elements are moved by their move constructor, which
// must not throw.
//
// `KeyOf::bits(key)` gives a key's 64 entity bits (the stored row in the low half, the generation
// in the high half); two keys are the same key when their bits are.

#include <platform/base/hash_table.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kelvra_ecs::entity_table {

namespace detail {

// A row's slot and an entry's link hold a dense position plus one; 0 is none.
inline constexpr std::uint32_t NONE = 0;
// The link of a removed entry.
inline constexpr std::uint32_t HOLE = 0xFFFF'FFFF;

struct FarPages;

// A row's slot: the position (plus one) of the row's newest entry, and that entry's generation, so
// that a lookup of it reads the slot alone.
struct RowSlot {
  std::uint32_t head = NONE;
  std::uint32_t generation = 0;
};

// Row index to the slot of that row.
class RowIndex {
 public:
  static constexpr unsigned PAGE_BITS = 8;
  static constexpr std::uint32_t PAGE_ROWS = 1u << PAGE_BITS;

  RowIndex() noexcept = default;
  RowIndex(const RowIndex&) = delete;
  RowIndex& operator=(const RowIndex&) = delete;
  RowIndex(RowIndex&& other) noexcept { swap(other); }
  RowIndex& operator=(RowIndex&& other) noexcept {
    if (this != &other) {
      release();
      swap(other);
    }
    return *this;
  }
  ~RowIndex() { release(); }

  // The row's slot; null when no page holds the row. Always inlined: an insert runs it once per
  // entry, and GCC, left to itself, made it a call in some fills of every visible entity.
  [[nodiscard, gnu::always_inline]] RowSlot* find(std::uint32_t row) const noexcept {
    if (covers(row)) return in_directory(row);
    return asks_past_directory() ? find_far(row) : nullptr;
  }
  // The directory's part of `find`: whether it covers the row, and the row's slot there (null when
  // no page holds it).
  [[nodiscard]] bool covers(std::uint32_t row) const noexcept { return (row >> PAGE_BITS) < directory_size_; }
  [[nodiscard]] RowSlot* in_directory(std::uint32_t row) const noexcept {
    RowSlot* held = directory_[row >> PAGE_BITS];
    return held == nullptr ? nullptr : held + (row & (PAGE_ROWS - 1));
  }
  // Whether a row past the directory needs a look further: when pages lie past it, or while the
  // index is unused (its owner then looks up entries itself, on the same branch).
  [[nodiscard]] bool asks_past_directory() const noexcept { return asks_past_; }
  // A row past the directory; null when no page holds it.
  [[nodiscard]] RowSlot* find_far(std::uint32_t row) const noexcept;
  // The row's slot, its page made (every slot empty) when missing.
  [[nodiscard]] RowSlot& slot(std::uint32_t row) {
    if (RowSlot* found = find(row)) return *found;
    return *add_page(row);
  }

  // Gives every page back; the index is unused until `use`.
  void release() noexcept;
  // The owner starts keeping its rows here.
  void use() noexcept {
    unused_ = false;
    asks_past_ = far_count_ != 0;
  }
  void swap(RowIndex& other) noexcept {
    std::swap(directory_, other.directory_);
    std::swap(directory_size_, other.directory_size_);
    std::swap(far_count_, other.far_count_);
    std::swap(pages_, other.pages_);
    std::swap(far_, other.far_);
    std::swap(unused_, other.unused_);
    std::swap(asks_past_, other.asks_past_);
  }

 private:
  RowSlot* add_page(std::uint32_t row);

  // Pages 0 to directory_size_ - 1, null where none is held.
  RowSlot** directory_ = nullptr;
  std::uint32_t directory_size_ = 0;
  std::uint32_t far_count_ = 0;
  std::size_t pages_ = 0;
  // The pages past the directory, by page number.
  FarPages* far_ = nullptr;
  bool unused_ = true;
  // far_count_ != 0 || unused_
  bool asks_past_ = true;
};

// The element layouts and their moves are the general tables' own.
using platform::base::hash_table::detail::IS_PAIR;
using platform::base::hash_table::detail::MapPolicy;
using platform::base::hash_table::detail::SetPolicy;

}  // namespace detail

// The table both kinds share; `Map` and `Set` below are what code names.
template <class Policy, class KeyOf>
class Table {
 public:
  using key_type = typename Policy::key_type;
  using value_type = typename Policy::value_type;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;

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
      return Iter<true>(at_, link_, end_);
    }

    reference operator*() const noexcept { return *at_; }
    pointer operator->() const noexcept { return at_; }
    Iter& operator++() noexcept {
      do {
        ++at_;
        ++link_;
      } while (link_ != end_ && *link_ == detail::HOLE);
      return *this;
    }
    Iter operator++(int) noexcept {
      Iter before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) noexcept { return a.link_ == b.link_; }

   private:
    friend class Table;
    template <bool>
    friend class Iter;
    Iter(value_type* at, const std::uint32_t* link, const std::uint32_t* end) noexcept
        : at_(at), link_(link), end_(end) {}

    value_type* at_ = nullptr;
    const std::uint32_t* link_ = nullptr;
    const std::uint32_t* end_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  Table() noexcept = default;
  // The constructors that fill the table delegate to the empty one, so that a throw while they fill
  // it (an element's copy, an allocation) ends the table and frees what it had made.
  explicit Table(size_type count) : Table() { reserve(count); }
  template <class InputIt>
  Table(InputIt first, InputIt last, size_type count = 0) : Table(count) {
    insert(first, last);
  }
  Table(std::initializer_list<value_type> init, size_type count = 0)
      : Table(init.begin(), init.end(), count) {}

  // The source's entries inserted in its order. A throw leaves nothing behind, so assignment, which
  // copies first and swaps after, leaves its target as it was.
  Table(const Table& other) : Table() {
    reserve(other.live_);
    for (const value_type& element : other) {
      append(KeyOf::bits(Policy::key(element)), [&](void* to) { ::new (to) value_type(element); });
    }
  }
  Table(Table&& other) noexcept { swap(other); }
  Table& operator=(const Table& other) {
    if (this != &other) {
      Table copy(other);
      swap(copy);
    }
    return *this;
  }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) {
      Table taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  Table& operator=(std::initializer_list<value_type> init) {
    Table made(init);
    swap(made);
    return *this;
  }
  ~Table() {
    destroy_all();
    free_storage();
  }

  [[nodiscard]] iterator begin() noexcept {
    std::size_t first = 0;
    while (first < used_ && links_[first] == detail::HOLE) ++first;
    return iterator_at(first);
  }
  [[nodiscard]] iterator end() noexcept { return iterator_at(used_); }
  [[nodiscard]] const_iterator begin() const noexcept { return const_cast<Table*>(this)->begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return const_cast<Table*>(this)->end(); }
  [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
  [[nodiscard]] const_iterator cend() const noexcept { return end(); }

  // Tables of up to this many entries are searched without a row index.
  static constexpr std::size_t SMALL_CAPACITY = 8;

  [[nodiscard]] bool empty() const noexcept { return live_ == 0; }
  [[nodiscard]] size_type size() const noexcept { return live_; }
  [[nodiscard]] size_type capacity() const noexcept { return capacity_; }
  [[nodiscard]] size_type max_size() const noexcept { return MAX_ENTRIES; }

  // Calls `f(element)` for every element held at the positions [first, last) of the dense array, in
  // iteration order; `first <= last <= capacity()`. Ranges that cut [0, capacity()) into parts
  // visit every element once between them, so that several threads may read one table, each its
  // own part, while nobody changes it.
  template <class F>
  void for_each_in_slots(size_type first, size_type last, F&& f) const {
    for (std::size_t at = first, end = std::min(last, used_); at < end; ++at) {
      if (links_[at] != detail::HOLE) f(static_cast<const value_type&>(data_[at]));
    }
  }

  // Ends every element. Storage of more than 128 entries, and the row pages, are given back;
  // smaller storage is kept.
  void clear() noexcept {
    if (capacity_ > 128) {
      destroy_all();
      free_storage();
    } else {
      clear_keeping_room();
    }
  }
  // Ends every element and keeps all storage for the next fill.
  void clear_keeping_room() noexcept {
    const bool indexed = !small();
    for (std::size_t i = 0; i < used_; ++i) {
      if (links_[i] == detail::HOLE) continue;
      if (indexed) rows_.find(row_of(bits_at(i)))->head = detail::NONE;
      if constexpr (!std::is_trivially_destructible_v<value_type>) data_[i].~value_type();
    }
    used_ = 0;
    live_ = 0;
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

  [[nodiscard]] iterator find(const key_type& key) noexcept {
    const std::size_t at = position_of(KeyOf::bits(key));
    return at == NOT_FOUND ? end() : iterator_at(at);
  }
  [[nodiscard]] const_iterator find(const key_type& key) const noexcept {
    return const_cast<Table*>(this)->find(key);
  }
  [[nodiscard]] bool contains(const key_type& key) const noexcept {
    return position_of(KeyOf::bits(key)) != NOT_FOUND;
  }
  [[nodiscard]] size_type count(const key_type& key) const noexcept { return contains(key) ? 1 : 0; }
  // Loads the row's slot, the memory a lookup of the key reads first.
  void prefetch(const key_type& key) const noexcept {
    if (small()) {
      __builtin_prefetch(data_);
    } else if (const detail::RowSlot* slot = rows_.find(row_of(KeyOf::bits(key)))) {
      __builtin_prefetch(slot);
    }
  }

  void erase(const_iterator position) noexcept {
    erase_at(static_cast<std::size_t>(position.link_ - links_));
  }
  void erase(iterator position) noexcept { erase(const_iterator(position)); }
  // Erasing the whole range empties the table as `clear_keeping_room` does, without holes left
  // for the next fill to walk past.
  iterator erase(const_iterator first, const_iterator last) noexcept {
    if (first == cbegin() && last == cend()) {
      clear_keeping_room();
      return end();
    }
    while (first != last) erase(first++);
    return iterator(last.at_, last.link_, last.end_);
  }
  size_type erase(const key_type& key) noexcept {
    const std::size_t at = position_of(KeyOf::bits(key));
    if (at == NOT_FOUND) return 0;
    erase_at(at);
    return 1;
  }

  // Room for `count` elements without moving them again.
  void reserve(size_type count) {
    if (count > MAX_ENTRIES) throw std::length_error("entity table: too many entries");
    if (count > capacity_) rebuild(std::max<std::size_t>(count, MIN_CAPACITY));
  }

  void swap(Table& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(links_, other.links_);
    std::swap(used_, other.used_);
    std::swap(live_, other.live_);
    std::swap(capacity_, other.capacity_);
    rows_.swap(other.rows_);
  }
  friend void swap(Table& a, Table& b) noexcept { a.swap(b); }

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
  template <class Construct>
  std::pair<iterator, bool> find_or_insert(const key_type& key, Construct&& construct) {
    const std::uint64_t bits = KeyOf::bits(key);
    if (const std::size_t found = position_of(bits); found != NOT_FOUND) return {iterator_at(found), false};
    return {iterator_at(append(bits, construct)), true};
  }

 private:
  static constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);
  static constexpr std::size_t MAX_ENTRIES = 0xFFFF'FFF0u;
  static constexpr std::size_t MIN_CAPACITY = 8;

  template <class K>
  static constexpr bool LOOKS_UP = std::is_same_v<K, key_type>;

  static constexpr std::uint32_t row_of(std::uint64_t bits) noexcept {
    return ~static_cast<std::uint32_t>(bits);
  }
  static constexpr std::uint32_t generation_of(std::uint64_t bits) noexcept {
    return static_cast<std::uint32_t>(bits >> 32);
  }
  std::uint64_t bits_at(std::size_t at) const noexcept { return KeyOf::bits(Policy::key(data_[at])); }

  iterator iterator_at(std::size_t at) noexcept { return iterator(data_ + at, links_ + at, links_ + used_); }

  // No row index: the entries are found by comparing them in turn.
  [[nodiscard]] bool small() const noexcept { return capacity_ <= SMALL_CAPACITY; }

  // A small table's index is unused and covers no row, so its lookups take the branch of a row past
  // the directory: an indexed table's lookups pay for nothing more. (Written so that a row past the
  // directory of an indexed table without far pages, the usual absent entity, takes no jump more.)
  // An empty table answers on that branch without the call: the tables a frame looks every entity
  // up in are often empty (no lightmaps, no skins), and the call cost those lookups a tenth more.
  std::size_t position_of(std::uint64_t bits) const noexcept {
    const std::uint32_t row = row_of(bits);
    const detail::RowSlot* slot = rows_.covers(row) ? rows_.in_directory(row) : nullptr;
    if (slot == nullptr && !rows_.covers(row) && rows_.asks_past_directory()) {
      return used_ == 0 ? NOT_FOUND : position_past_directory(bits);
    }
    return position_in(slot, bits);
  }
  [[gnu::noinline]] std::size_t position_past_directory(std::uint64_t bits) const noexcept {
    if (small()) {
      for (std::size_t at = 0; at < used_; ++at) {
        if (links_[at] != detail::HOLE && bits_at(at) == bits) return at;
      }
      return NOT_FOUND;
    }
    return position_in(rows_.find_far(row_of(bits)), bits);
  }
  // The entry of `bits` in the chain of `slot`, its row's slot (null when no page holds the row).
  std::size_t position_in(const detail::RowSlot* slot, std::uint64_t bits) const noexcept {
    if (slot == nullptr || slot->head == detail::NONE) return NOT_FOUND;
    if (slot->generation == generation_of(bits)) return slot->head - 1;
    for (std::uint32_t at = links_[slot->head - 1]; at != detail::NONE; at = links_[at - 1]) {
      if (bits_at(at - 1) == bits) return at - 1;
    }
    return NOT_FOUND;
  }

  // Adds a new key's element at the end of the dense array; returns its position.
  template <class Construct>
  std::size_t append(std::uint64_t bits, Construct&& construct) {
    if (used_ == capacity_) make_room();
    const std::size_t at = used_;
    detail::RowSlot* slot = rows_.find(row_of(bits));
    if (slot == nullptr && !small()) [[unlikely]]
      slot = &rows_.slot(row_of(bits));
    construct(static_cast<void*>(data_ + at));
    if (slot == nullptr) {
      links_[at] = detail::NONE;
    } else {
      links_[at] = slot->head;
      *slot = {static_cast<std::uint32_t>(at + 1), generation_of(bits)};
    }
    ++used_;
    ++live_;
    return at;
  }

  void erase_at(std::size_t at) noexcept {
    // Null in a small table.
    if (detail::RowSlot* held = rows_.find(row_of(bits_at(at)))) unlink(*held, at);
    links_[at] = detail::HOLE;
    data_[at].~value_type();
    --live_;
  }
  // Takes the entry at `at` out of its row's chain.
  void unlink(detail::RowSlot& slot, std::size_t at) noexcept {
    if (slot.head == at + 1) {
      slot.head = links_[at];
      if (slot.head != detail::NONE) slot.generation = generation_of(bits_at(slot.head - 1));
    } else {
      std::uint32_t* link = &links_[slot.head - 1];
      while (*link != at + 1) link = &links_[*link - 1];
      *link = links_[at];
    }
  }

  // The dense array is full: close the holes when they are a quarter of it, else grow.
  void make_room() {
    if (used_ >= MAX_ENTRIES) throw std::length_error("entity table: too many entries");
    const std::size_t holes = used_ - live_;
    if (holes != 0 && holes >= used_ / 4) {
      rebuild(capacity_);
    } else {
      rebuild(std::max(MIN_CAPACITY, std::min(MAX_ENTRIES, 2 * capacity_)));
    }
  }

  // Moves the live elements, in order and without holes, into storage of `capacity` entries (the
  // same storage when it is the current capacity), and links the rows to their new positions.
  void rebuild(std::size_t capacity) {
    value_type* data = data_;
    std::uint32_t* links = links_;
    if (capacity != capacity_) {
      links = static_cast<std::uint32_t*>(::operator new(capacity * sizeof(std::uint32_t)));
      try {
        data = static_cast<value_type*>(
            ::operator new(capacity * sizeof(value_type), std::align_val_t{alignof(value_type)}));
      } catch (...) {
        ::operator delete(links);
        throw;
      }
    }
    const bool was_indexed = !small();
    const bool indexed = capacity > SMALL_CAPACITY;
    if (indexed && !was_indexed) {
      // Leaving the small form: the rows get their pages before anything moves, so that a failed
      // allocation leaves the table as it was.
      try {
        rows_.use();
        for (std::size_t i = 0; i < used_; ++i) {
          if (links_[i] != detail::HOLE) (void)rows_.slot(row_of(bits_at(i)));
        }
      } catch (...) {
        // A small table holds no page.
        rows_.release();
        if (data != data_) {
          ::operator delete (data, std::align_val_t{alignof(value_type)});
          ::operator delete(links);
        }
        throw;
      }
    }
    const bool relink = indexed && (!was_indexed || live_ != used_);
    if (relink && was_indexed) {
      for (std::size_t i = 0; i < used_; ++i) {
        if (links_[i] != detail::HOLE) rows_.find(row_of(bits_at(i)))->head = detail::NONE;
      }
    }
    // A small table's links are all NONE, so they carry over as they are.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < used_; ++i) {
      if (links_[i] == detail::HOLE) continue;
      if (data != data_ || kept != i) relocate(data + kept, data_ + i);
      links[kept] = links_[i];
      ++kept;
    }
    if (relink) {
      for (std::size_t i = 0; i < kept; ++i) {
        const std::uint64_t bits = KeyOf::bits(Policy::key(data[i]));
        detail::RowSlot& slot = *rows_.find(row_of(bits));
        links[i] = slot.head;
        slot = {static_cast<std::uint32_t>(i + 1), generation_of(bits)};
      }
    }
    if (data != data_) {
      free_arrays();
      data_ = data;
      links_ = links;
      capacity_ = capacity;
    }
    used_ = kept;
  }

  static void relocate(value_type* to, value_type* from) noexcept {
    if constexpr (std::is_trivially_copyable_v<value_type>) {
      std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(value_type));
    } else {
      Policy::relocate(to, from);
    }
  }

  void destroy_all() noexcept {
    if constexpr (!std::is_trivially_destructible_v<value_type>) {
      for (std::size_t i = 0; i < used_; ++i) {
        if (links_[i] != detail::HOLE) data_[i].~value_type();
      }
    }
  }
  void free_arrays() noexcept {
    if (data_ != nullptr) ::operator delete(data_, std::align_val_t{alignof(value_type)});
    ::operator delete(links_);
    data_ = nullptr;
    links_ = nullptr;
  }
  // Gives all storage back; the elements must have been ended.
  void free_storage() noexcept {
    free_arrays();
    rows_.release();
    used_ = 0;
    live_ = 0;
    capacity_ = 0;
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
    return find_or_insert(
        key, [&](void* to) { ::new (to) value_type(std::forward<A>(key), std::forward<B>(mapped)); });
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
    return find_or_insert(Policy::key(made), [&](void* to) { ::new (to) value_type(std::move(made)); });
  }

  value_type* data_ = nullptr;
  // Per dense position: the next position (plus one) of the same row, NONE, or HOLE.
  std::uint32_t* links_ = nullptr;
  // Positions in use, holes included; live elements; positions allocated.
  std::size_t used_ = 0;
  std::size_t live_ = 0;
  std::size_t capacity_ = 0;
  detail::RowIndex rows_;
};

// Removes every element for which `predicate` holds; returns how many it removed.
template <class Policy, class KeyOf, class Predicate>
std::size_t erase_if(Table<Policy, KeyOf>& table, Predicate predicate) {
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

template <class K, class V, class KeyOf>
class Map : public Table<detail::MapPolicy<K, V>, KeyOf> {
  using Base = Table<detail::MapPolicy<K, V>, KeyOf>;

 public:
  using mapped_type = V;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::key_type;
  using typename Base::value_type;

  using Base::Base;

  template <class... Args>
  std::pair<iterator, bool> try_emplace(key_type&& key, Args&&... args) {
    return try_emplace_key(std::move(key), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(const key_type& key, Args&&... args) {
    return try_emplace_key(key, std::forward<Args>(args)...);
  }
  template <class... Args>
  iterator try_emplace(const_iterator, const key_type& key, Args&&... args) {
    return try_emplace_key(key, std::forward<Args>(args)...).first;
  }

  template <class M>
  std::pair<iterator, bool> insert_or_assign(const key_type& key, M&& value) {
    auto result =
        this->find_or_insert(key, [&](void* to) { ::new (to) value_type(key, std::forward<M>(value)); });
    if (!result.second) result.first->second = std::forward<M>(value);
    return result;
  }

  V& operator[](const key_type& key) { return try_emplace_key(key).first->second; }

  V& at(const key_type& key) {
    auto found = this->find(key);
    if (found == this->end()) throw std::out_of_range("entity map: no such key");
    return found->second;
  }
  const V& at(const key_type& key) const {
    auto found = this->find(key);
    if (found == this->end()) throw std::out_of_range("entity map: no such key");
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
};

template <class K, class KeyOf>
class Set : public Table<detail::SetPolicy<K>, KeyOf> {
  using Base = Table<detail::SetPolicy<K>, KeyOf>;

 public:
  using Base::Base;
};

}  // namespace kelvra_ecs::entity_table

// Code removes entries from any of the engine's tables through `platform::base::erase_if`.
namespace platform::base {
using kelvra_ecs::entity_table::erase_if;
}  // namespace platform::base
