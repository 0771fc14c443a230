/*
 * Turns a render target into its normalized form, and gives normalized targets an ordering and a
 * hash. Normalizing replaces a window reference that names no entity by the primary window the
 * caller passes in, and carries the other kinds over as they are. Ordering and hash both start
 * from the variant index and go on to the payload, so they have to be kept in step when an
 * alternative or one of its fields changes.
 */
#include "kelvra_camera/camera/render_target.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_camera::camera {

namespace {

// Tells `std::visit` a set of lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its parameters from the lambdas, whose types cannot be spelled out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::uint64_t ManualTextureViewHandle::fixed_hash() const noexcept {
  return platform::base::hash_u64(field0);
}

std::uint64_t ImageRenderTarget::fixed_hash() const noexcept {
  // Both the image handle and the scale factor take part, the latter through its bits because it
  // is not an integer.
  return platform::base::hash_combine(handle.fixed_hash(), scale_factor.hash_bits());
}

std::weak_ordering operator<=>(const NormalizedRenderTarget& a, const NormalizedRenderTarget& b) noexcept {
  // Past this line both sides hold the same alternative. The std::get calls on b below rely on
  // that: a mismatch would throw, and in a noexcept function that ends the program.
  if (a.index() != b.index()) return a.index() <=> b.index();
  return std::visit(Overloaded{
                        [&](const NormalizedRenderTarget::Window& w) -> std::weak_ordering {
                          return w.field0.entity.to_u64() <=>
                                 std::get<NormalizedRenderTarget::Window>(b).field0.entity.to_u64();
                        },
                        [&](const NormalizedRenderTarget::Image& i) -> std::weak_ordering {
                          return i.field0 <=> std::get<NormalizedRenderTarget::Image>(b).field0;
                        },
                        [&](const NormalizedRenderTarget::TextureView& t) -> std::weak_ordering {
                          return t.field0 <=> std::get<NormalizedRenderTarget::TextureView>(b).field0;
                        },
                        [&](const NormalizedRenderTarget::None& n) -> std::weak_ordering {
                          const auto& other = std::get<NormalizedRenderTarget::None>(b);
                          // Width decides first and height breaks ties: 800x600 comes before
                          // 800x900, and both come before 1024x100.
                          if (n.width != other.width) return n.width <=> other.width;
                          return n.height <=> other.height;
                        },
                    },
                    static_cast<const NormalizedRenderTarget::variant&>(a));
}

std::uint64_t NormalizedRenderTarget::fixed_hash() const noexcept {
  // Seeding with the index keeps alternatives apart whose payloads share a number, such as a
  // window entity and a texture view that both come down to 7.
  const std::uint64_t state = platform::base::hash_u64(index());
  return std::visit(
      Overloaded{
          [&](const Window& w) { return platform::base::hash_combine(state, w.field0.entity.to_u64()); },
          [&](const Image& i) { return platform::base::hash_combine(state, i.field0.fixed_hash()); },
          [&](const TextureView& t) { return platform::base::hash_combine(state, t.field0.field0); },
          [&](const None& n) {
            return platform::base::hash_combine(platform::base::hash_combine(state, n.width), n.height);
          },
      },
      static_cast<const variant&>(*this));
}

std::optional<NormalizedRenderTarget> RenderTarget::to_normalized(
    std::optional<kelvra_ecs::Entity> primary_window) const {
  return std::visit(
      Overloaded{
          [&](const Window& w) -> std::optional<NormalizedRenderTarget> {
            // A named entity wins, and primary_window is then not looked at, even when it is
            // empty.
            if (const auto* entity = std::get_if<kelvra_window::window::WindowRef::Entity>(&w.field0)) {
              return NormalizedRenderTarget::Window{{entity->field0}};
            }
            // The one case that can fail: the target means the primary window and the caller has
            // none.
            if (!primary_window) return std::nullopt;
            return NormalizedRenderTarget::Window{{*primary_window}};
          },
          [](const Image& i) -> std::optional<NormalizedRenderTarget> {
            return NormalizedRenderTarget::Image{i.field0};
          },
          [](const TextureView& t) -> std::optional<NormalizedRenderTarget> {
            return NormalizedRenderTarget::TextureView{t.field0};
          },
          [](const None& n) -> std::optional<NormalizedRenderTarget> {
            return NormalizedRenderTarget::None{n.size.x, n.size.y};
          },
      },
      static_cast<const variant&>(*this));
}

}  // namespace kelvra_camera::camera
