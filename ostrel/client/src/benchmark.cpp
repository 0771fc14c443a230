#include "ostrel_client/benchmark.hpp"

#include "ostrel_client/world.hpp"

namespace ostrel_client {

std::string benchmark_report(const Benchmark&, std::uint32_t, std::uint32_t, bool) { return {}; }

void benchmark(kelvra_ecs::Res<kelvra_time::Time<kelvra_time::real::Real>>,
               kelvra_ecs::Res<kelvra_asset::AssetServer>, kelvra_ecs::Res<LoadedScenes>,
               kelvra_ecs::Single<const kelvra_window::window::Window&,
                                  kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>,
               kelvra_ecs::ResMut<Benchmark>) {}

}  // namespace ostrel_client
