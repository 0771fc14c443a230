#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/hash.hpp"
#include "platform/base/panic.hpp"
#include "platform/shader/ir/handle.hpp"

namespace platform::shader::ir {

namespace arena_detail {

[[noreturn]] void bad_handle(const char* arena, std::uint32_t index, std::size_t size);
[[noreturn]] void full(const char* arena);

// Makes room for one more element with geometric growth, so that a failed allocation leaves every
// parallel vector as it was and appending stays amortised constant time.
template <class Vec>
void reserve_one(Vec& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 8 ? 8 : v.capacity() * 2);
}

inline std::uint32_t next_index(std::size_t size, const char* arena) {
  if (size >= std::numeric_limits<std::uint32_t>::max()) full(arena);
  return static_cast<std::uint32_t>(size);
}

// A read-only view of one arena entry during iteration.
template <class T>
struct Entry {
  Handle<T> handle;
  const T& value;
};

template <class T>
class EntryIterator {
 public:
  using value_type = Entry<T>;
  using difference_type = std::ptrdiff_t;
  EntryIterator() = default;
  EntryIterator(const T* items, std::uint32_t at) : items_(items), at_(at) {}
  Entry<T> operator*() const { return Entry<T>{Handle<T>::from_index(at_), items_[at_]}; }
  EntryIterator& operator++() {
    ++at_;
    return *this;
  }
  EntryIterator operator++(int) {
    EntryIterator before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(const EntryIterator& a, const EntryIterator& b) { return a.at_ == b.at_; }

 private:
  const T* items_ = nullptr;
  std::uint32_t at_ = 0;
};

}  // namespace arena_detail

// Items addressed by handle in the order they were appended, each with the span it came from.
// Handles stay valid for the arena's life: nothing is ever removed or moved to another index.
template <class T>
class Arena {
 public:
  Handle<T> append(T value, Span span) {
    const auto index = arena_detail::next_index(items_.size(), "arena");
    arena_detail::reserve_one(items_);
    arena_detail::reserve_one(spans_);
    items_.push_back(std::move(value));
    spans_.push_back(span);
    return Handle<T>::from_index(index);
  }

  // The first element equal to `value`, scanning from the front; otherwise `value` is appended with
  // `span`. An element found keeps its own span.
  Handle<T> fetch_or_append(T value, Span span) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == value) return Handle<T>::from_index(static_cast<std::uint32_t>(i));
    }
    return append(std::move(value), span);
  }

  // Room for `count` items in all, so that appending up to that many allocates nothing.
  void reserve(std::size_t count) {
    items_.reserve(count);
    spans_.reserve(count);
  }

  [[nodiscard]] bool contains(Handle<T> handle) const noexcept { return handle.index() < items_.size(); }

  [[nodiscard]] const T& operator[](Handle<T> handle) const { return items_[checked(handle)]; }
  [[nodiscard]] T& operator[](Handle<T> handle) { return items_[checked(handle)]; }
  [[nodiscard]] Span get_span(Handle<T> handle) const { return spans_[checked(handle)]; }

  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }

  // The handles appended since the arena held `start` items; emit statements are built this way.
  [[nodiscard]] Range<T> range_from(std::uint32_t start) const {
    return Range<T>::from_indices(start, static_cast<std::uint32_t>(items_.size()));
  }

  [[nodiscard]] arena_detail::EntryIterator<T> begin() const noexcept { return {items_.data(), 0}; }
  [[nodiscard]] arena_detail::EntryIterator<T> end() const noexcept {
    return {items_.data(), static_cast<std::uint32_t>(items_.size())};
  }

 private:
  std::uint32_t checked(Handle<T> handle) const {
    if (handle.index() >= items_.size()) arena_detail::bad_handle("arena", handle.index(), items_.size());
    return handle.index();
  }

  std::vector<T> items_;
  std::vector<Span> spans_;
};

// An arena holding each value at most once. Inserting a value equal to one present answers the
// existing handle and keeps the first span. Values are found through a hash index keyed by
// `FixedHash<T>`, which must agree with `==`.
template <class T>
class UniqueArena {
 public:
  Handle<T> insert(T value, Span span) {
    const std::uint64_t hash = base::FixedHash<T>{}(value);
    std::uint32_t chain = NONE;
    if (const auto head = heads_.find(hash); head != heads_.end()) chain = head->second;
    for (std::uint32_t at = chain; at != NONE; at = next_[at]) {
      if (items_[at] == value) return Handle<T>::from_index(at);
    }
    const auto index = arena_detail::next_index(items_.size(), "unique arena");
    // Everything that can throw comes before the first change, so a failed insert changes nothing.
    arena_detail::reserve_one(items_);
    arena_detail::reserve_one(spans_);
    arena_detail::reserve_one(next_);
    heads_.reserve(heads_.size() + 1);
    items_.push_back(std::move(value));
    spans_.push_back(span);
    next_.push_back(chain);
    heads_.insert_or_assign(hash, index);
    return Handle<T>::from_index(index);
  }

  // The handle of the value equal to `value`, if one is present.
  [[nodiscard]] std::optional<Handle<T>> get_handle(const T& value) const {
    const auto head = heads_.find(base::FixedHash<T>{}(value));
    if (head == heads_.end()) return std::nullopt;
    for (std::uint32_t at = head->second; at != NONE; at = next_[at]) {
      if (items_[at] == value) return Handle<T>::from_index(at);
    }
    return std::nullopt;
  }

  [[nodiscard]] bool contains(Handle<T> handle) const noexcept { return handle.index() < items_.size(); }
  [[nodiscard]] const T& operator[](Handle<T> handle) const { return items_[checked(handle)]; }
  [[nodiscard]] Span get_span(Handle<T> handle) const { return spans_[checked(handle)]; }

  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }

  [[nodiscard]] arena_detail::EntryIterator<T> begin() const noexcept { return {items_.data(), 0}; }
  [[nodiscard]] arena_detail::EntryIterator<T> end() const noexcept {
    return {items_.data(), static_cast<std::uint32_t>(items_.size())};
  }

 private:
  static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t checked(Handle<T> handle) const {
    if (handle.index() >= items_.size())
      arena_detail::bad_handle("unique arena", handle.index(), items_.size());
    return handle.index();
  }

  std::vector<T> items_;
  std::vector<Span> spans_;
  // Items sharing a hash form a chain: `heads_` names the newest, `next_` the one inserted before it.
  std::vector<std::uint32_t> next_;
  base::HashMap<std::uint64_t, std::uint32_t> heads_;
};

}  // namespace platform::shader::ir
