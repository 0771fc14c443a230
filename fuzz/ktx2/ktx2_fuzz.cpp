// Parses arbitrary bytes as a KTX2 container, walks its descriptor blocks, reads every basic block
// and decodes every level as a Zstandard frame under a small cap. Every view the parser hands out
// must lie inside the input, and no decoded level may pass the cap.
#include "platform/ktx2/ktx2.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

constexpr std::size_t CAP = 1 << 20;

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ktx2 = platform::ktx2;
  const std::span<const std::uint8_t> bytes(data, size);
  auto reader = ktx2::Reader::parse(bytes);
  if (!reader) {
    if (ktx2::parse_error_name(reader.error()).empty()) std::abort();
    return 0;
  }
  const std::span<const std::uint8_t> descriptor = reader->data_format_descriptor();
  if (!inside(descriptor, bytes)) std::abort();
  ktx2::DfdBlocks blocks(descriptor);
  for (;;) {
    auto block = blocks.next();
    if (!block || !block->has_value()) break;
    if (!inside((*block)->data, descriptor) || (*block)->data.size() < 8) std::abort();
    if ((*block)->header.vendor_id == 0 && (*block)->header.descriptor_type == 0) {
      auto basic = ktx2::parse_basic(**block);
      if (basic && 24 + basic->samples.size() * 16 != (*block)->data.size()) std::abort();
    }
  }
  for (std::size_t level = 0; level < reader->level_index().size(); ++level) {
    const std::span<const std::uint8_t> stored = reader->level_data(level);
    if (!inside(stored, bytes) || stored.size() != reader->level_index()[level].byte_length) std::abort();
    auto decoded = ktx2::zstd_decompress(stored, CAP);
    if (decoded && decoded->size() > CAP) std::abort();
    if (!decoded && decoded.error().kind != ktx2::ZstdError::Kind::TooLarge &&
        decoded.error().message.empty()) {
      std::abort();
    }
  }
  return 0;
}
