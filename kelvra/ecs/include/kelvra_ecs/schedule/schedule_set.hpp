#pragma once

#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/label/label.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvra_ecs {

// Names a set of systems. Sets are what systems are grouped, ordered and
// conditioned by; the schedule graph works only with interned sets.
class SystemSet : public Label {
 public:
  // The type identity of the system type behind a SystemTypeSet; nothing for
  // every other set.
  [[nodiscard]] virtual std::optional<TypeId> system_type() const noexcept { return std::nullopt; }
  // True only for an AnonymousSet.
  [[nodiscard]] virtual bool is_anonymous() const noexcept { return false; }
  [[nodiscard]] virtual std::unique_ptr<SystemSet> dyn_clone() const = 0;
  [[nodiscard]] Interned<SystemSet> intern() const;
};

extern template class Interner<SystemSet>;

inline constexpr ProcessInterner<SystemSet> SYSTEM_SET_INTERNER{};

// Base of user system sets; names of set types end in `Systems`.
//   struct TransformSystems : SystemSetBase<TransformSystems> {
//     static constexpr std::string_view NAME = "TransformSystems";
//   };
// Enums of field-less variants use SystemSetEnumBase (see EnumLabelBase).
template <class Self>
using SystemSetBase = LabelBase<Self, SystemSet>;
template <class Self>
using SystemSetEnumBase = EnumLabelBase<Self, SystemSet>;

// The set holding every system of one system type, told apart by that type's identity alone, so
// one label class serves every system type. Every system belongs to the one of its own type.
class SystemTypeSetCore : public SystemSetBase<SystemTypeSetCore> {
 public:
  explicit SystemTypeSetCore(TypeId system) noexcept : system_(system) {}

  [[nodiscard]] std::optional<TypeId> system_type() const noexcept override { return system_; }

  friend bool operator==(const SystemTypeSetCore& a, const SystemTypeSetCore& b) noexcept {
    return a.system_ == b.system_;
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  void debug_fmt(std::string& out) const;

 private:
  TypeId system_;
};

extern template class LabelBase<SystemTypeSetCore, SystemSet>;

// The set of every system of type T. It carries no data of its own, so all values for one T are
// the same set.
template <class T>
class SystemTypeSet final : public SystemTypeSetCore {
 public:
  SystemTypeSet() noexcept : SystemTypeSetCore(kelvra_ecs::type_id<T>()) {}
};

// A set without a name, told apart by its number. Schedule graphs hand out
// the numbers, never the same one twice.
class AnonymousSet final : public SystemSetBase<AnonymousSet> {
 public:
  explicit AnonymousSet(std::size_t id) noexcept : id_(id) {}

  [[nodiscard]] std::size_t id() const noexcept { return id_; }
  [[nodiscard]] bool is_anonymous() const noexcept override;

  friend bool operator==(const AnonymousSet& a, const AnonymousSet& b) noexcept { return a.id_ == b.id_; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(id_); }
  void debug_fmt(std::string& out) const;

 private:
  std::size_t id_;
};

}  // namespace kelvra_ecs
