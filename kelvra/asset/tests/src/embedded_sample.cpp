// Registers the test program's embedded files the way a plugin does, from a
// source file below a `src` folder.
#include "kelvra_asset/io/embedded.hpp"

#include "embedded/empty.bin.hpp"
#include "embedded/hello.txt.hpp"
#include "embedded/wide.txt.hpp"

namespace kelvra_asset::embedded_sample {

void register_embedded_samples(kelvra_app::App& app) {
  io::embedded::embed_asset(app, "kelvra_sample::plugin", "embedded/hello.txt", kestry_embedded::embedded_hello_txt);
  io::embedded::embed_asset(app, "kelvra_sample::plugin", "embedded/empty.bin", kestry_embedded::embedded_empty_bin);
  io::embedded::embed_asset(app, "kelvra_sample", "embedded/wide.txt", kestry_embedded::embedded_wide_txt);
}

AssetPath embedded_sample_path(std::string_view asset_path) {
  return io::embedded::embedded_asset_path("kelvra_sample::plugin", asset_path);
}

}  // namespace kelvra_asset::embedded_sample
