#pragma once

// Unique ids of the renderer's GPU object wrappers. Each kind draws from its own process-wide
// counter, so two wrappers of one kind are the same GPU object exactly when their ids are equal,
// and code that tracks or caches GPU state compares and hashes a 32-bit number instead of a handle.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kelvra_render::render_resource {

enum class IdKind : std::uint8_t {
  Buffer,
  Texture,
  Sampler,
  TextureView,
  BindGroup,
  BindGroupLayout,
  RenderPipeline,
  ComputePipeline,
};
inline constexpr std::size_t ID_KIND_COUNT = 8;

// The type name of a kind's ids: "BufferId", "TextureId", ...
[[nodiscard]] std::string_view id_kind_name(IdKind kind) noexcept;

namespace detail {

// One counter per kind, each on a cache line of its own so that kinds taken on different threads
// do not slow each other. A counter holds the next id; 0 means the kind's ids are used up.
struct alignas(64) IdCounter {
  std::atomic<std::uint32_t> next{1};
};
extern IdCounter id_counters[ID_KIND_COUNT];

// Stops with "The system ran out of unique `<kind>`s.".
[[noreturn]] void id_exhausted(IdKind kind);

// Sets a kind's counter to `next` and answers the value it held. For tests that need a known
// starting point or the wrap-around; nothing else may call it while ids are being taken.
std::uint32_t exchange_id_counter(IdKind kind, std::uint32_t next) noexcept;

// The next id of a kind: distinct and increasing across all threads, never 0. After the counter
// wrapped, this and every later take of the kind stop the program.
[[nodiscard]] inline std::uint32_t take_id(IdKind kind) {
  auto& counter = id_counters[static_cast<std::size_t>(kind)].next;
  const std::uint32_t id = counter.fetch_add(1, std::memory_order_relaxed);
  if (id == 0) [[unlikely]]
    id_exhausted(kind);
  return id;
}

}  // namespace detail

// A non-zero 32-bit id of one kind. Only `next` makes one, so every id names one object.
template <IdKind Kind>
class ResourceId {
 public:
  static constexpr IdKind KIND = Kind;

  // Takes the kind's next id.
  [[nodiscard]] static ResourceId next() { return ResourceId(detail::take_id(Kind)); }

  [[nodiscard]] constexpr std::uint32_t get() const noexcept { return value_; }

  friend constexpr bool operator==(ResourceId, ResourceId) noexcept = default;
  friend constexpr auto operator<=>(ResourceId, ResourceId) noexcept = default;

 private:
  explicit constexpr ResourceId(std::uint32_t value) noexcept : value_(value) {}
  std::uint32_t value_;
};

using BufferId = ResourceId<IdKind::Buffer>;
using TextureId = ResourceId<IdKind::Texture>;
using SamplerId = ResourceId<IdKind::Sampler>;
using TextureViewId = ResourceId<IdKind::TextureView>;
using BindGroupId = ResourceId<IdKind::BindGroup>;
using BindGroupLayoutId = ResourceId<IdKind::BindGroupLayout>;
using RenderPipelineId = ResourceId<IdKind::RenderPipeline>;
using ComputePipelineId = ResourceId<IdKind::ComputePipeline>;

}  // namespace kelvra_render::render_resource

template <kelvra_render::render_resource::IdKind Kind>
struct std::hash<kelvra_render::render_resource::ResourceId<Kind>> {
  std::size_t operator()(kelvra_render::render_resource::ResourceId<Kind> id) const noexcept {
    return std::hash<std::uint32_t>{}(id.get());
  }
};
