#pragma once

// `NoAutomaticBatching`, module kelvra_render::batching: a marker that keeps an entity out of
// automatic batching, so that every draw of it is its own.

namespace kelvra_render::batching {

struct NoAutomaticBatching {
  friend constexpr bool operator==(NoAutomaticBatching, NoAutomaticBatching) = default;
};

}  // namespace kelvra_render::batching
