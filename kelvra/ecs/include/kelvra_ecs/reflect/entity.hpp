#pragma once

#include "kelvra_ecs/entity/entity.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>

#include <cstdint>
#include <string>
#include <utility>

// The reflection of the entity id.
namespace kelvra_ecs {

KELVRA_REFLECT_OPAQUE(Entity, KELVRA_NAMED_PATH("kelvra_ecs::entity", "Entity"), Traits::Clone | Traits::PartialEq)

}  // namespace kelvra_ecs

// The written form of an entity: its 64 bits as one unsigned integer. A number
// whose low half is 0 names no entity and is refused.
template <>
struct platform::serial::Form<kelvra_ecs::Entity> {
  static Status write(const kelvra_ecs::Entity& value, Writer& writer) {
    return Form<std::uint64_t>::write(kelvra_ecs::serialize_entity(value), writer);
  }
  static Result<kelvra_ecs::Entity> read(Reader& reader) {
    Result<std::uint64_t> bits = Form<std::uint64_t>::read(reader);
    if (!bits) return fail(std::move(bits).error());
    std::optional<kelvra_ecs::Entity> entity = kelvra_ecs::Entity::try_from_u64(*bits);
    if (!entity) return fail(Error::custom(std::string(kelvra_ecs::INVALID_ENTITY_MESSAGE)));
    return *entity;
  }
};
