#pragma once

#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <platform/log/format.hpp>
#include <platform/base/hash.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelvra_ecs {

// What every label offers the engine, which compares and hashes labels without
// knowing their types: debug text, the identity of the concrete type, equality
// with another label, and hashing. A label interface (ScheduleLabel, SystemSet,
// ...) adds a boxed copy of itself on top.
class Label {
 public:
  // Appends the label's debug text to `out`.
  virtual void fmt(std::string& out) const = 0;
  [[nodiscard]] virtual TypeId type_id() const noexcept = 0;
  // True when `other` has the same concrete type and an equal value.
  [[nodiscard]] virtual bool dyn_eq(const Label& other) const = 0;
  // Feeds the value's own hash, then its type identity, so that equal-looking
  // values of different types hash apart.
  virtual void dyn_hash(LabelHasher& hasher) const = 0;

  virtual ~Label() = default;

  [[nodiscard]] std::string debug_text() const {
    std::string out;
    fmt(out);
    return out;
  }

 protected:
  Label() = default;
  Label(const Label&) = default;
  Label& operator=(const Label&) = default;
};

// Names a schedule, such as Main or Update.
class ScheduleLabel : public Label {
 public:
  [[nodiscard]] virtual std::unique_ptr<ScheduleLabel> dyn_clone() const = 0;
  [[nodiscard]] Interned<ScheduleLabel> intern() const;
};

// Names a sub-app.
class AppLabel : public Label {
 public:
  [[nodiscard]] virtual std::unique_ptr<AppLabel> dyn_clone() const = 0;
  [[nodiscard]] Interned<AppLabel> intern() const;
};

// Names a node of a render graph.
class RenderLabel : public Label {
 public:
  [[nodiscard]] virtual std::unique_ptr<RenderLabel> dyn_clone() const = 0;
  [[nodiscard]] Interned<RenderLabel> intern() const;
};

// Names a render sub-graph.
class RenderSubGraph : public Label {
 public:
  [[nodiscard]] virtual std::unique_ptr<RenderSubGraph> dyn_clone() const = 0;
  [[nodiscard]] Interned<RenderSubGraph> intern() const;
};

// Names a shader.
class ShaderLabel : public Label {
 public:
  [[nodiscard]] virtual std::unique_ptr<ShaderLabel> dyn_clone() const = 0;
  [[nodiscard]] Interned<ShaderLabel> intern() const;
};

// Names a draw function.
class DrawFunctionLabel : public Label {
 public:
  [[nodiscard]] virtual std::unique_ptr<DrawFunctionLabel> dyn_clone() const = 0;
  [[nodiscard]] Interned<DrawFunctionLabel> intern() const;
};

extern template class Interner<ScheduleLabel>;
extern template class Interner<AppLabel>;
extern template class Interner<RenderLabel>;
extern template class Interner<RenderSubGraph>;
extern template class Interner<ShaderLabel>;
extern template class Interner<DrawFunctionLabel>;

inline constexpr ProcessInterner<ScheduleLabel> SCHEDULE_LABEL_INTERNER{};
inline constexpr ProcessInterner<AppLabel> APP_LABEL_INTERNER{};
inline constexpr ProcessInterner<RenderLabel> RENDER_LABEL_INTERNER{};
inline constexpr ProcessInterner<RenderSubGraph> RENDER_SUB_GRAPH_INTERNER{};
inline constexpr ProcessInterner<ShaderLabel> SHADER_LABEL_INTERNER{};
inline constexpr ProcessInterner<DrawFunctionLabel> DRAW_FUNCTION_LABEL_INTERNER{};

// The operations of label type Self under interface Interface, derived from
// the type:
// - A type without fields is a unit label: every value equals every other,
//   it hashes as its type identity alone, and its debug text is Self::NAME.
//     struct Update : ScheduleLabelBase<Update> { static constexpr std::string_view NAME = "Update"; };
// - A type with fields compares with its operator==, hashes with its
//   `std::uint64_t fixed_hash() const`, and writes its debug text with
//   `void debug_fmt(std::string& out) const`.
// Labels are copied into the interner, so a label type must be copyable.
template <class Self, class Interface>
class LabelBase : public Interface {
 public:
  void fmt(std::string& out) const final {
    if constexpr (requires(const Self& label, std::string& text) { label.debug_fmt(text); }) {
      self().debug_fmt(out);
    } else {
      static_assert(
          requires { std::string_view(Self::NAME); },
          "a unit label needs `static constexpr std::string_view NAME`, its debug text");
      out.append(std::string_view(Self::NAME));
    }
  }

  [[nodiscard]] TypeId type_id() const noexcept final { return kelvra_ecs::type_id<Self>(); }

  [[nodiscard]] bool dyn_eq(const Label& other) const final {
    if (other.type_id() != kelvra_ecs::type_id<Self>()) return false;
    if constexpr (std::equality_comparable<Self>) {
      return self() == static_cast<const Self&>(other);
    } else {
      static_assert(sizeof(Self) == sizeof(Interface), "a label type with fields needs operator==");
      return true;
    }
  }

  void dyn_hash(LabelHasher& hasher) const final {
    if constexpr (std::equality_comparable<Self>) {
      static_assert(
          requires(const Self& label) {
            { label.fixed_hash() } -> std::convertible_to<std::uint64_t>;
          },
          "a label type with fields needs `std::uint64_t fixed_hash() const`");
      hasher.write_u64(self().fixed_hash());
    }
    hasher.write_type_id(kelvra_ecs::type_id<Self>());
  }

  [[nodiscard]] std::unique_ptr<Interface> dyn_clone() const final { return std::make_unique<Self>(self()); }

 private:
  [[nodiscard]] const Self& self() const noexcept { return static_cast<const Self&>(*this); }
};

// An enum label: Self declares its field-less variants as `enum Variant` (from
// 0 upward) and their debug texts in the same order as NAMES, and inherits the
// constructor from a variant:
//   struct TimeSystems : SystemSetEnumBase<TimeSystems> {
//     enum Variant { TimeUpdate };
//     static constexpr std::string_view NAMES[] = {"TimeUpdate"};
//     using EnumLabelBase::EnumLabelBase;
//   };
// Two values are equal when they hold the same variant.
template <class Self, class Interface>
class EnumLabelBase : public LabelBase<Self, Interface> {
 public:
  // Implicit, so that a variant converts to its label. The constraint looks
  // only at V: Self is still incomplete where its constructors are declared.
  template <class V, std::enable_if_t<std::is_enum_v<V>, int> = 0>
  EnumLabelBase(V variant) noexcept : index_(static_cast<std::uint32_t>(variant)) {
    static_assert(std::is_same_v<V, typename Self::Variant>, "an enum label is made from its own Variant");
  }

  template <class S = Self>
  [[nodiscard]] typename S::Variant variant() const noexcept {
    return static_cast<typename S::Variant>(index_);
  }

  friend bool operator==(const EnumLabelBase& a, const EnumLabelBase& b) noexcept {
    return a.index_ == b.index_;
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(index_); }

  void debug_fmt(std::string& out) const {
    if (index_ < std::size(Self::NAMES)) {
      out.append(std::string_view(Self::NAMES[index_]));
    } else {
      fmt::format_to(std::back_inserter(out), "{}", index_);
    }
  }

 private:
  std::uint32_t index_;
};

template <class Self>
using ScheduleLabelBase = LabelBase<Self, ScheduleLabel>;
template <class Self>
using ScheduleLabelEnumBase = EnumLabelBase<Self, ScheduleLabel>;
template <class Self>
using AppLabelBase = LabelBase<Self, AppLabel>;
template <class Self>
using AppLabelEnumBase = EnumLabelBase<Self, AppLabel>;
template <class Self>
using RenderLabelBase = LabelBase<Self, RenderLabel>;
template <class Self>
using RenderLabelEnumBase = EnumLabelBase<Self, RenderLabel>;
template <class Self>
using RenderSubGraphBase = LabelBase<Self, RenderSubGraph>;
template <class Self>
using RenderSubGraphEnumBase = EnumLabelBase<Self, RenderSubGraph>;
template <class Self>
using ShaderLabelBase = LabelBase<Self, ShaderLabel>;
template <class Self>
using ShaderLabelEnumBase = EnumLabelBase<Self, ShaderLabel>;
template <class Self>
using DrawFunctionLabelBase = LabelBase<Self, DrawFunctionLabel>;
template <class Self>
using DrawFunctionLabelEnumBase = EnumLabelBase<Self, DrawFunctionLabel>;

}  // namespace kelvra_ecs

// Labels and interned handles format as their debug text.
template <class T>
struct fmt::formatter<T, char, std::enable_if_t<std::is_base_of_v<kelvra_ecs::Label, T>>>
    : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::Label& label, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(label.debug_text(), ctx);
  }
};

template <class L>
struct fmt::formatter<kelvra_ecs::Interned<L>, char,
                      std::enable_if_t<std::is_base_of_v<kelvra_ecs::Label, L>>>
    : fmt::formatter<std::string_view> {
  auto format(kelvra_ecs::Interned<L> handle, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(handle->debug_text(), ctx);
  }
};
