#pragma once

#include "kelvra_ecs/entity/entity.hpp"

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

namespace kelvra_ecs {

class World;

// Translates entity ids of a source (another world, or the entity being
// duplicated) into ids of a destination world.
class EntityMapper {
 public:
  // The destination id of `source`.
  virtual Entity get_mapped(Entity source) = 0;
  // From now on `source` maps to `target`, replacing any earlier mapping.
  virtual void set_mapped(Entity source, Entity target) = 0;

 protected:
  EntityMapper() = default;
  EntityMapper(const EntityMapper&) = default;
  EntityMapper& operator=(const EntityMapper&) = default;
  ~EntityMapper() = default;
};

// A mapper that forwards both operations to another mapper it borrows: lets a
// caller hand out its mapper where one is taken by value or owned.
class EntityMapperRef final : public EntityMapper {
 public:
  explicit EntityMapperRef(EntityMapper& inner) noexcept : inner_(&inner) {}

  Entity get_mapped(Entity source) override { return inner_->get_mapped(source); }
  void set_mapped(Entity source, Entity target) override { inner_->set_mapped(source, target); }

 private:
  EntityMapper* inner_;
};

// The mapper used when writing entities from elsewhere into a world. Ids it
// has been told about map to their destination; every other id maps to a
// fresh dead id that can never name a live entity of the world.
//
// The dead ids are successive generations of one row (the dead start), which
// the mapper allocates in the world for its lifetime. `finish` frees that row
// and advances its generation past every dead id handed out.
class SceneEntityMapper final : public EntityMapper {
 public:
  // Flushes the world's reserved entities and allocates the dead start. The
  // map is borrowed: it outlives the mapper and keeps every mapping made.
  SceneEntityMapper(EntityHashMap<Entity>& map, World& world);
  SceneEntityMapper(const SceneEntityMapper&) = delete;
  SceneEntityMapper& operator=(const SceneEntityMapper&) = delete;
  ~SceneEntityMapper() = default;

  // A mapped id as stored in the map; an unmapped one gets the next dead id,
  // which is stored in the map too, so asking again returns the same id.
  Entity get_mapped(Entity source) override;
  void set_mapped(Entity source, Entity target) override;

  // Ends the mapper: frees the dead start and moves its row's generation past
  // every dead id handed out. Aborts when the dead start is no longer valid.
  void finish(World& world);

  // Makes a mapper over `map`, calls `f(world, mapper)`, finishes the mapper
  // and returns what `f` returned. When `f` throws, the mapper is still
  // finished (a failure there is dropped in favour of the first one), so the
  // dead ids stay dead.
  template <class F>
  requires std::is_invocable_v<F&, World&, SceneEntityMapper&>
  static std::invoke_result_t<F&, World&, SceneEntityMapper&> world_scope(EntityHashMap<Entity>& map,
                                                                          World& world, F&& f) {
    SceneEntityMapper mapper(map, world);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&, World&, SceneEntityMapper&>>) {
        f(world, mapper);
        mapper.finish(world);
      } else {
        auto result = f(world, mapper);
        mapper.finish(world);
        return result;
      }
    } catch (...) {
      if (!mapper.finished_) mapper.finish_after_failure(world);
      throw;
    }
  }

  [[nodiscard]] const EntityHashMap<Entity>& map() const noexcept { return *map_; }
  [[nodiscard]] EntityHashMap<Entity>& map() noexcept { return *map_; }
  [[nodiscard]] Entity dead_start() const noexcept { return dead_start_; }
  // Number of dead ids handed out so far.
  [[nodiscard]] std::uint32_t generations() const noexcept { return generations_; }

 private:
  void finish_after_failure(World& world) noexcept;

  EntityHashMap<Entity>* map_;
  Entity dead_start_;
  std::uint32_t generations_ = 0;
  bool finished_ = false;
};

}  // namespace kelvra_ecs
