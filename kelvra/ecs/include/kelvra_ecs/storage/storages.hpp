#pragma once

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/storage/resources.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/table.hpp"

namespace kelvra_ecs {

// All storage of a world: the tables, the component sparse sets and the two
// resource stores.
struct Storages {
  Tables tables;
  SparseSets sparse_sets;
  Resources<true> resources;
  Resources<false> non_send_resources;

  // Makes sure a sparse-set-stored component has its set (with room for
  // SparseSets::INITIAL_CAPACITY entities). Table-stored components need
  // nothing: tables are made per component set.
  void prepare_component(const ComponentInfo& info);
};

}  // namespace kelvra_ecs
