#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <variant>

#include "platform/base/hash.hpp"
#include "platform/base/panic.hpp"

namespace platform::shader::ir {

// True when T, stripped of references and qualifiers, is one of a variant's alternatives: the kind
// records convert into their expression or statement implicitly, and nothing else does.
template <class T, class Variant>
struct IsAlternativeOf;
template <class T, class... Ks>
struct IsAlternativeOf<T, std::variant<Ks...>>
    : std::bool_constant<(std::is_same_v<std::remove_cvref_t<T>, Ks> || ...)> {};
template <class T, class Variant>
concept AlternativeOf = IsAlternativeOf<T, Variant>::value;

// A range of source bytes, [start, end). start = end = 0 means the position is unknown.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  [[nodiscard]] constexpr bool is_defined() const noexcept { return start != 0 || end != 0; }

  // The span moved by `offset` bytes. Sources are numbered into the high bits of an offset, so the
  // offset is truncated to 32 bits and the sums wrap; an unknown span stays unknown.
  [[nodiscard]] constexpr Span shifted(std::uint64_t offset) const noexcept {
    if (!is_defined()) return *this;
    const auto by = static_cast<std::uint32_t>(offset);
    return Span{static_cast<std::uint32_t>(start + by), static_cast<std::uint32_t>(end + by)};
  }

  friend constexpr bool operator==(Span, Span) = default;
};

// The position of an item in an `Arena<T>` or `UniqueArena<T>`. The tag type may be incomplete.
template <class T>
class Handle {
 public:
  constexpr Handle() = default;
  [[nodiscard]] static constexpr Handle from_index(std::uint32_t index) noexcept { return Handle(index); }

  [[nodiscard]] constexpr std::uint32_t index() const noexcept { return index_; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return base::hash_u64(index_); }

  friend constexpr auto operator<=>(Handle, Handle) = default;
  friend constexpr bool operator==(Handle, Handle) = default;

 private:
  constexpr explicit Handle(std::uint32_t index) : index_(index) {}
  std::uint32_t index_ = 0;
};

// A half-open run of consecutive handles [first, end), as an emit statement names.
template <class T>
class Range {
 public:
  constexpr Range() = default;
  // Panics when `end` comes before `first`: an inverted range is a bug of whoever computed it.
  [[nodiscard]] static constexpr Range from_indices(std::uint32_t first, std::uint32_t end) {
    if (end < first) base::panic("shader IR range ends before it starts");
    Range range;
    range.first_ = first;
    range.end_ = end;
    return range;
  }

  [[nodiscard]] constexpr std::uint32_t first_index() const noexcept { return first_; }
  [[nodiscard]] constexpr std::uint32_t end_index() const noexcept { return end_; }
  [[nodiscard]] constexpr std::uint32_t size() const noexcept { return end_ - first_; }
  [[nodiscard]] constexpr bool empty() const noexcept { return first_ == end_; }
  [[nodiscard]] constexpr bool contains(Handle<T> handle) const noexcept {
    return handle.index() >= first_ && handle.index() < end_;
  }

  class Iterator {
   public:
    using value_type = Handle<T>;
    using difference_type = std::ptrdiff_t;
    constexpr Iterator() = default;
    constexpr explicit Iterator(std::uint32_t at) : at_(at) {}
    constexpr Handle<T> operator*() const noexcept { return Handle<T>::from_index(at_); }
    constexpr Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    constexpr Iterator operator++(int) noexcept { return Iterator(at_++); }
    friend constexpr bool operator==(Iterator, Iterator) = default;

   private:
    std::uint32_t at_ = 0;
  };

  [[nodiscard]] constexpr Iterator begin() const noexcept { return Iterator(first_); }
  [[nodiscard]] constexpr Iterator end() const noexcept { return Iterator(end_); }

  friend constexpr bool operator==(Range, Range) = default;

 private:
  std::uint32_t first_ = 0;
  std::uint32_t end_ = 0;
};

}  // namespace platform::shader::ir

template <class T>
struct std::hash<platform::shader::ir::Handle<T>> {
  std::size_t operator()(platform::shader::ir::Handle<T> handle) const noexcept {
    return static_cast<std::size_t>(handle.fixed_hash());
  }
};
