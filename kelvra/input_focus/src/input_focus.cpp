// The debug texts of the focus types.

#include "kelvra_input_focus/input_focus.hpp"
#include "kelvra_input_focus/autofocus.hpp"
#include "kelvra_input_focus/directional_navigation.hpp"
#include "kelvra_input_focus/tab_navigation.hpp"

#include <kelvra_reflect/debug.hpp>

#include <fmt/format.h>

#include <optional>

namespace kelvra_input_focus {

using kelvra_reflect::Formatter;

namespace {

// "3v0" or "PLACEHOLDER": the entity's own text.
FocusDebugResult write_entity(Formatter& f, kelvra_ecs::Entity entity) {
  return f.write_str(fmt::format("{}", entity));
}

// "None" or "Some(3v0)".
FocusDebugResult write_optional_entity(Formatter& f, const std::optional<kelvra_ecs::Entity>& entity) {
  // An empty optional has to leave here, because the closure below dereferences it without a
  // check.
  if (!entity) return f.write_str("None");
  // The entity text is nested as the tuple's single field, so the parentheses come from the
  // builder and not from write_entity.
  return f.debug_tuple("Some")
      .field_with([&](Formatter& out) { return write_entity(out, *entity); })
      .finish();
}

}  // namespace

// With no focus the text is "InputFocus(None)"; with entity 3v0 focused it is
// "InputFocus(Some(3v0))".
FocusDebugResult InputFocus::debug(Formatter& f) const {
  return f.debug_tuple("InputFocus")
      .field_with([&](Formatter& out) { return write_optional_entity(out, entity); })
      .finish();
}

FocusDebugResult InputFocusVisible::debug(Formatter& f) const {
  return f.debug_tuple("InputFocusVisible").field(visible).finish();
}

// The marker has no value to show, so its bare name is written, without parentheses or braces.
FocusDebugResult autofocus::AutoFocus::debug(Formatter& f) const { return f.write_str("AutoFocus"); }

FocusDebugResult tab_navigation::TabIndex::debug(Formatter& f) const {
  return f.debug_tuple("TabIndex").field(index).finish();
}

FocusDebugResult tab_navigation::TabGroup::debug(Formatter& f) const {
  return f.debug_struct("TabGroup").field("order", order).field("modal", modal).finish();
}

FocusDebugResult directional_navigation::NavNeighbors::debug(Formatter& f) const {
  return f.debug_struct("NavNeighbors")
      .field_with("neighbors",
                  [&](Formatter& out) {
                    kelvra_reflect::DebugList list = out.debug_list();
                    // Empty slots are written as None instead of being skipped, so an entry's
                    // place in the text is still its slot in the array: with the first slot empty
                    // and the second set to 3v0, the list starts None, Some(3v0).
                    for (const std::optional<kelvra_ecs::Entity>& slot : neighbors) {
                      list.entry_with([&](Formatter& item) { return write_optional_entity(item, slot); });
                    }
                    return list.finish();
                  })
      .finish();
}

FocusDebugResult directional_navigation::DirectionalNavigationMap::debug(Formatter& f) const {
  return f.debug_struct("DirectionalNavigationMap")
      .field_with("neighbors",
                  [&](Formatter& out) {
                    // The map is wrapped in its own tuple name, so an empty one reads
                    // "DirectionalNavigationMap { neighbors: EntityHashMap({}) }".
                    return out.debug_tuple("EntityHashMap")
                        .field_with([&](Formatter& inner) {
                          kelvra_reflect::DebugMap map = inner.debug_map();
                          // Nothing sorts the entries, so their order in the text is the map's own
                          // iteration order.
                          for (const auto& entry : neighbors) {
                            map.entry_with([&](Formatter& key) { return write_entity(key, entry.first); },
                                           [&](Formatter& value) { return entry.second.debug(value); });
                          }
                          return map.finish();
                        })
                        .finish();
                  })
      .finish();
}

}  // namespace kelvra_input_focus
