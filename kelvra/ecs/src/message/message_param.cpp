/*
 * Accepts a message parameter only if the world holds the resource with its id, and otherwise
 * returns a validation error.
 */
#include "kelvra_ecs/message/message_param.hpp"

namespace kelvra_ecs::message_detail {

ValidationResult validate_messages(ComponentId id, UnsafeWorldCell world) {
  if (world.get_resource_by_id(id)) return {};
  return platform::base::Unexpected(
      SystemParamValidationError::invalid(DebugName::type_name(), "Message not initialized", "::messages"));
}

}  // namespace kelvra_ecs::message_detail
