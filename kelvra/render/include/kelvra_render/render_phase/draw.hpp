#pragma once

// Draw functions, module kelvra_render::render_phase.
//
// - `Draw<P>`: one way of drawing a phase item of type P. `prepare` refreshes what the function
//   caches from the render world (query states); `draw` records the item into a tracked pass.
// - `DrawFunctionsInternal<P>`: the registered draw functions of P, each named by its
//   `DrawFunctionId`, its position in registration order.
// - `DrawFunctions<P>`: render-world resource, one per phase item type, holding the registry behind
//   a read-write lock. The phase drawing code takes the write lock, prepares every function and
//   draws with the lock held, so a function's cached state is never shared between two draws.

#include "kelvra_render/render_phase/draw_error.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/type_id.hpp>

#include <platform/base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::render_phase {

namespace draw_state {
class TrackedRenderPass;
}  // namespace draw_state
using draw_state::TrackedRenderPass;

// A draw function's position in its item type's registry.
using DrawFunctionId = std::uint32_t;

template <class P>
class Draw {
 public:
  virtual ~Draw() = default;

  // Refreshes the function's cached state from the render world; called once per phase drawing,
  // before any `draw`.
  virtual void prepare(const kelvra_ecs::World& world) = 0;

  // Records `item` for the view `view` into `pass`.
  virtual platform::base::Expected<void, DrawError> draw(const kelvra_ecs::World& world, TrackedRenderPass& pass,
                                                         kelvra_ecs::Entity view, const P& item) = 0;
};

template <class P>
class DrawFunctionsInternal {
 public:
  // Registers `function` and returns its id: the number of functions registered before it.
  DrawFunctionId add(std::unique_ptr<Draw<P>> function);

  // Builds a `T` from `args`, registers it and records its id under `T`'s type, so that later code can
  // find the function by its command type. Registering a second `T` moves the record to the newer id.
  template <class T, class... Args>
  DrawFunctionId add_with(Args&&... args) {
    const DrawFunctionId id = add(std::make_unique<T>(std::forward<Args>(args)...));
    ids_by_type_.insert_or_assign(kelvra_ecs::type_id<T>().value, id);
    return id;
  }

  // The id of the function last registered with `add_with` under `type`; none for a type never
  // registered that way.
  [[nodiscard]] std::optional<DrawFunctionId> get_id(kelvra_ecs::TypeId type) const {
    const auto it = ids_by_type_.find(type.value);
    if (it == ids_by_type_.end()) return std::nullopt;
    return it->second;
  }
  template <class T>
  [[nodiscard]] std::optional<DrawFunctionId> get_id() const {
    return get_id(kelvra_ecs::type_id<T>());
  }

  // The function registered under `id`; null when no function has that id.
  [[nodiscard]] Draw<P>* get(DrawFunctionId id) const noexcept;

  [[nodiscard]] std::size_t size() const noexcept { return functions_.size(); }

  // Calls `prepare` on every registered function, in id order.
  void prepare(const kelvra_ecs::World& world);

 private:
  std::vector<std::unique_ptr<Draw<P>>> functions_;
  std::unordered_map<std::size_t, DrawFunctionId> ids_by_type_;
};

template <class P>
class DrawFunctions {
 public:
  DrawFunctions() : state_(std::make_unique<State>()) {}

  // Exclusive access to the registry for as long as the returned guard lives.
  class WriteGuard {
   public:
    explicit WriteGuard(const DrawFunctions& functions)
        : lock_(functions.state_->lock), internal_(&functions.state_->internal) {}
    [[nodiscard]] DrawFunctionsInternal<P>& operator*() const noexcept { return *internal_; }
    [[nodiscard]] DrawFunctionsInternal<P>* operator->() const noexcept { return internal_; }
    // Lets go of the lock before the guard ends.
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    DrawFunctionsInternal<P>* internal_;
  };

  // Shared access, for reading the registry (ids and sizes) without drawing.
  class ReadGuard {
   public:
    explicit ReadGuard(const DrawFunctions& functions)
        : lock_(functions.state_->lock), internal_(&functions.state_->internal) {}
    [[nodiscard]] const DrawFunctionsInternal<P>& operator*() const noexcept { return *internal_; }
    [[nodiscard]] const DrawFunctionsInternal<P>* operator->() const noexcept { return internal_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const DrawFunctionsInternal<P>* internal_;
  };

  // The lock is taken through a shared handle: phases are drawn from a read-only render world,
  // also from the tasks of parallel passes.
  [[nodiscard]] WriteGuard write() const { return WriteGuard(*this); }
  [[nodiscard]] ReadGuard read() const { return ReadGuard(*this); }

 private:
  struct State {
    std::shared_mutex lock;
    DrawFunctionsInternal<P> internal;
  };
  std::unique_ptr<State> state_;
};

// ---- template bodies --------------------------------------------------------------------------

template <class P>
DrawFunctionId DrawFunctionsInternal<P>::add(std::unique_ptr<Draw<P>> function) {
  const auto id = static_cast<DrawFunctionId>(functions_.size());
  functions_.push_back(std::move(function));
  return id;
}

template <class P>
Draw<P>* DrawFunctionsInternal<P>::get(DrawFunctionId id) const noexcept {
  return id < functions_.size() ? functions_[id].get() : nullptr;
}

template <class P>
void DrawFunctionsInternal<P>::prepare(const kelvra_ecs::World& world) {
  for (auto& function : functions_) function->prepare(world);
}

}  // namespace kelvra_render::render_phase
