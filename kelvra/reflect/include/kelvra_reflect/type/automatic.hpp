#pragma once

#include <kelvra_reflect/type/type_registry.hpp>

#include <atomic>

// Start-up registration: every type that carries the marker puts one static node on a process-wide
// list before main runs; `TypeRegistry::register_derived_types` walks the list and registers each
// node's type (with its dependencies). Put the marker in a source file next to the type:
//
//   KELVRA_REGISTER_FOR_REFLECTION(game::Motion);
//
// A static library drops object files nothing refers to, and a file that only holds markers is one:
// list such files with `kelvra_reflect_registration_sources(<target> <files>...)` in CMake so that
// every program linking the target links them whole.
namespace kelvra_reflect {

// The registration function of one type, held by one static record per type.
struct AutomaticReflectRegistrations {
  void (*register_fn)(TypeRegistry&);
};

// What a marked type's record runs: registers the type and nothing else.
template <GetsTypeRegistration T>
struct RegisterForReflection {
  static void register_type(TypeRegistry& registry) { registry.register_type<T>(); }
};

template <GetsTypeRegistration T>
inline constexpr AutomaticReflectRegistrations AUTOMATIC_REGISTRATION{
    &RegisterForReflection<T>::register_type};

// One entry of a start-up list: the record it carries and the node after it (null for the last),
// written once, when the node is pushed.
struct AutomaticRegistrationNode {
  const AutomaticReflectRegistrations* value = nullptr;
  AutomaticRegistrationNode* next = nullptr;
};

// A lock-free singly linked list of nodes that only grows. Each push puts the node in front, so a
// walk visits nodes in the reverse of the order they were pushed in. Constant-initialised, so pushes
// from static initialisers of any translation unit find it ready.
class AutomaticRegistrationList {
 public:
  constexpr AutomaticRegistrationList() = default;
  AutomaticRegistrationList(const AutomaticRegistrationList&) = delete;
  AutomaticRegistrationList& operator=(const AutomaticRegistrationList&) = delete;

  // Publishes `node` (its record and its `next`) together with the new head; safe against racing
  // pushes. A node is pushed once, and lives as long as the list is walked.
  void push(AutomaticRegistrationNode& node) noexcept {
    AutomaticRegistrationNode* head = head_.load(std::memory_order_relaxed);
    do {
      node.next = head;
    } while (!head_.compare_exchange_weak(head, &node, std::memory_order_release, std::memory_order_relaxed));
  }

  // Runs every node's registration function on `registry`, most recently pushed first. A failure in
  // one of them leaves the walk with the registrations made so far in place.
  void register_all(TypeRegistry& registry) const;

  // The number of nodes.
  [[nodiscard]] usize len() const;
  [[nodiscard]] const AutomaticRegistrationNode* head() const {
    return head_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<AutomaticRegistrationNode*> head_{nullptr};
};

// The process's list of start-up registrations.
AutomaticRegistrationList& automatic_registrations() noexcept;

// A static object that pushes its node onto the process's list when it is constructed.
class AutomaticRegistration {
 public:
  explicit AutomaticRegistration(const AutomaticReflectRegistrations& record) noexcept
      : node_{&record, nullptr} {
    automatic_registrations().push(node_);
  }
  AutomaticRegistration(const AutomaticRegistration&) = delete;
  AutomaticRegistration& operator=(const AutomaticRegistration&) = delete;

 private:
  AutomaticRegistrationNode node_;
};

}  // namespace kelvra_reflect

#define KELVRA_REFLECT_CONCAT_INNER(A, B) A##B
#define KELVRA_REFLECT_CONCAT(A, B) KELVRA_REFLECT_CONCAT_INNER(A, B)

// Enters TYPE into every registry filled with the start-up registrations. Once per type, in one
// source file, at namespace scope.
#define KELVRA_REGISTER_FOR_REFLECTION(...)                                              \
  [[maybe_unused]] static ::kelvra_reflect::AutomaticRegistration KELVRA_REFLECT_CONCAT( \
      kelvra_automatic_registration_, __COUNTER__) {                                     \
    ::kelvra_reflect::AUTOMATIC_REGISTRATION<__VA_ARGS__>                                \
  }
