#include "kelvra_camera/visibility/propagate.hpp"

#include <platform/base/panic.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kelvra_camera::visibility {

namespace {

// One pending step of a walk: an entity and the visibility of the parent it was reached from.
struct PendingVisit {
  kelvra_ecs::Entity entity;
  bool parent_visible;
};

// Pushes `children` so that they are popped in list order.
void push_children(std::vector<PendingVisit>& stack, std::span<const kelvra_ecs::Entity> children,
                   bool parent_visible) {
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, parent_visible});
}

[[nodiscard]] constexpr bool resolve(Visibility visibility, bool parent_visible) noexcept {
  switch (visibility.value) {
    case Visibility::Visible:
      return true;
    case Visibility::Hidden:
      return false;
    case Visibility::Inherited:
      break;
  }
  return parent_visible;
}

// Visits one entity: stores its new value and queues its children when the value changed. False
// when the entity lacks the visibility components.
bool visit(std::vector<PendingVisit>& stack, const PendingVisit& step, VisibilityQuery& visibility,
           VisibilityChildrenQuery& children) {
  auto item = visibility.get(step.entity);
  if (!item) return false;
  auto& [setting, inherited] = *item;
  const bool visible = resolve(setting, step.parent_visible);
  if (inherited.get().value == visible) return true;
  inherited.get_mut().value = visible;
  if (auto list = children.get(step.entity)) push_children(stack, list->get().sources(), visible);
  return true;
}

// Runs the walk until no step is pending. The stack is popped in the order a recursive descent
// would visit the entities.
void drain(std::vector<PendingVisit>& stack, VisibilityQuery& visibility, VisibilityChildrenQuery& children) {
  while (!stack.empty()) {
    const PendingVisit step = stack.back();
    stack.pop_back();
    (void)visit(stack, step, visibility, children);
  }
}

}  // namespace

bool propagate_recursive(bool parent_visible, kelvra_ecs::Entity entity, VisibilityQuery& visibility,
                         VisibilityChildrenQuery& children) {
  std::vector<PendingVisit> stack;
  if (!visit(stack, PendingVisit{entity, parent_visible}, visibility, children)) return false;
  drain(stack, visibility, children);
  return true;
}

void visibility_propagate_system(VisibilityChangedQuery changed, VisibilityQuery visibility,
                                 VisibilityChildrenQuery children) {
  // Shared by every walk of this run; stays unallocated on frames where nothing changes.
  std::vector<PendingVisit> stack;
  changed.for_each([&](kelvra_ecs::Entity entity, const Visibility& setting,
                       const kelvra_ecs::ChildOf* child_of, const kelvra_ecs::Children* own_children) {
    bool visible = true;
    switch (setting.value) {
      case Visibility::Visible:
        break;
      case Visibility::Hidden:
        visible = false;
        break;
      case Visibility::Inherited:
        if (child_of != nullptr) {
          if (auto parent = visibility.get(child_of->parent())) visible = std::get<1>(*parent).get().value;
        }
        break;
    }
    auto own = visibility.get(entity);
    if (!own)
      platform::base::panic(std::string("With<InheritedVisibility> ensures this query will return a value"));
    auto& inherited = std::get<1>(*own);
    if (inherited.get().value == visible) return;
    inherited.get_mut().value = visible;
    if (own_children != nullptr) {
      push_children(stack, own_children->sources(), visible);
      drain(stack, visibility, children);
    }
  });
}

void add_visibility_class_id(kelvra_ecs::DeferredWorld& world, kelvra_ecs::Entity entity,
                             kelvra_ecs::TypeId class_id) {
  if (VisibilityClass* classes = world.get_mut<VisibilityClass>(entity)) classes->push(class_id);
}

}  // namespace kelvra_camera::visibility
