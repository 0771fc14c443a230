/*
 * Holds the process-wide linked list of automatic registrations and runs each node's register
 * function against a given registry.
 */
#include <kelvra_reflect/type/automatic.hpp>

namespace kelvra_reflect {

namespace {

// Constant initialisation makes the list ready before any dynamic initialiser runs, so start-up
// code in other sources can use it whatever their order.
constinit AutomaticRegistrationList process_list{};

}  // namespace

AutomaticRegistrationList& automatic_registrations() noexcept { return process_list; }

void AutomaticRegistrationList::register_all(TypeRegistry& registry) const {
  // The head is read once, so a node put in front of it during the walk is not visited.
  const AutomaticRegistrationNode* node = head_.load(std::memory_order_acquire);
  while (node != nullptr) {
    const AutomaticRegistrationNode* next = node->next;
    node->value->register_fn(registry);
    node = next;
  }
}

usize AutomaticRegistrationList::len() const {
  usize count = 0;
  for (const AutomaticRegistrationNode* node = head(); node != nullptr; node = node->next) ++count;
  return count;
}

}  // namespace kelvra_reflect
