#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_mapper.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <map>
#include <utility>
#include <vector>

namespace kelvra_ecs::testing {

// Maps the entities it was told about; every other entity maps to itself.
class TableMapper final : public EntityMapper {
 public:
  TableMapper() = default;
  TableMapper(std::initializer_list<std::pair<const Entity, Entity>> pairs) {
    for (const auto& [from, to] : pairs) map_.emplace(from.to_u64(), to);
  }
  Entity get_mapped(Entity source) override {
    ++asked;
    const auto found = map_.find(source.to_u64());
    return found != map_.end() ? found->second : source;
  }
  void set_mapped(Entity source, Entity target) override { map_[source.to_u64()] = target; }

  int asked = 0;

 private:
  std::map<std::uint64_t, Entity> map_;
};

// A dynamic tuple struct whose field 0 is a dynamic list of the entities, as
// a scene reader builds a Children value.
inline kelvra_reflect::DynamicTupleStruct dynamic_entity_list(const std::vector<Entity>& entities) {
  kelvra_reflect::DynamicList list;
  for (const Entity entity : entities) list.push(entity);
  kelvra_reflect::DynamicTupleStruct value;
  value.insert_boxed(kelvra_reflect::partial_reflect_box(std::move(list)));
  return value;
}

}  // namespace kelvra_ecs::testing
