#pragma once

// The accessibility types of module kelvra_a11y: the two resources that decide whether the
// accessibility tree is maintained, the system set of the accessibility bridge, the component that
// carries one node of the tree and the message that carries one action request. The window runner's
// accessibility bridge does all OS work with them. Reflection: kelvra_a11y/reflect/accessibility.hpp.

#include "kelvra_a11y/adapter_types.hpp"

#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <atomic>
#include <memory>
#include <string_view>

namespace kelvra_a11y {

// A reference-counted handle to one atomic boolean. Copies share the boolean, which lives until the
// last handle is dropped.
struct SharedFlag {
  std::shared_ptr<std::atomic<bool>> cell = std::make_shared<std::atomic<bool>>(false);
};

// Whether assistive technology has asked an OS adapter for its tree. Copies share one flag, so the
// copy each window's adapter holds raises the resource's own flag. Starts false; nothing in the
// engine sets it back. `get` and `set` are sequentially consistent and need only shared access.
struct AccessibilityRequested {
  SharedFlag flag;

  [[nodiscard]] bool get() const noexcept { return flag.cell->load(std::memory_order_seq_cst); }
  void set(bool value) const noexcept { flag.cell->store(value, std::memory_order_seq_cst); }
};

// Whether the bridge keeps the adapters' trees up to date from the `AccessibilityNode` components
// (while the request flag is also set). Default true; an application that builds its trees itself
// sets it false.
struct ManageAccessibilityUpdates {
  bool value = true;

  friend bool operator==(const ManageAccessibilityUpdates&, const ManageAccessibilityUpdates&) = default;
};

// The set of the accessibility bridge's systems in PostUpdate.
struct AccessibilitySystems : kelvra_ecs::SystemSetEnumBase<AccessibilitySystems> {
  enum Variant { Update };
  static constexpr std::string_view NAMES[] = {"Update"};
  using EnumLabelBase::EnumLabelBase;
  AccessibilitySystems() noexcept : EnumLabelBase(Update) {}
};

// One node of the accessibility tree, read with the entity's `Children` and `ChildOf`. Any number of
// systems may read and write it without being reported as ambiguous. Not reflected.
struct AccessibilityNode {
  adapter::Node node;

  friend bool operator==(const AccessibilityNode&, const AccessibilityNode&) = default;
};

// One action request drained from an adapter's queue. Not reflected.
struct ActionRequest {
  adapter::ActionRequest request;

  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

}  // namespace kelvra_a11y
