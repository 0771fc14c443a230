#include "lut_gen/ktx2_writer.hpp"

#include <zstd.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace lut_gen {

namespace ktx2_writer_detail {

constexpr std::array<std::uint8_t, 12> IDENTIFIER{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                  0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t SUPERCOMPRESSION_ZSTD = 2;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct ContextFree {
  void operator()(ZSTD_CCtx* context) const noexcept { ZSTD_freeCCtx(context); }
};

void check(std::size_t code, const char* what) {
  if (ZSTD_isError(code) != 0) throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(code));
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> level) {
  const std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
  if (!context) throw std::runtime_error("Zstandard compression: out of memory");
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, KTX2_ZSTD_LEVEL), "Zstandard level");
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers, 0), "Zstandard workers");
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1), "Zstandard content size");
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0), "Zstandard checksum");
  std::vector<std::uint8_t> frame(ZSTD_compressBound(level.size()));
  const std::size_t size =
      ZSTD_compress2(context.get(), frame.data(), frame.size(), level.data(), level.size());
  check(size, "Zstandard compression");
  frame.resize(size);
  return frame;
}

}  // namespace ktx2_writer_detail

std::vector<std::uint8_t> write_ktx2(std::uint32_t vk_format, std::uint32_t edge,
                                     std::span<const std::uint8_t> level) {
  using namespace ktx2_writer_detail;
  const std::vector<std::uint8_t> frame = compress(level);
  // Built from the identifier, not inserted into an empty reserved vector: GCC 12 misjudges the
  // destination of that insert (-Wstringop-overflow).
  std::vector<std::uint8_t> out(IDENTIFIER.begin(), IDENTIFIER.end());
  out.reserve(KTX2_LEVEL_OFFSET + frame.size());
  put_u32(out, vk_format);
  put_u32(out, 1);  // type size
  put_u32(out, edge);
  put_u32(out, edge);
  put_u32(out, edge);
  put_u32(out, 0);  // layer count: not an array
  put_u32(out, 1);  // face count
  put_u32(out, 1);  // level count
  put_u32(out, SUPERCOMPRESSION_ZSTD);
  put_u32(out, static_cast<std::uint32_t>(KTX2_DESCRIPTOR_OFFSET));
  put_u32(out, static_cast<std::uint32_t>(KTX2_DESCRIPTOR_BYTES));
  put_u32(out, 0);  // key/value data offset
  put_u32(out, 0);  // key/value data length
  put_u64(out, 0);  // supercompression global data offset
  put_u64(out, 0);  // supercompression global data length
  put_u64(out, KTX2_LEVEL_OFFSET);
  put_u64(out, frame.size());
  put_u64(out, level.size());
  // Data-format descriptor: a total size of 0, then a basic block header (vendor 0, type 0,
  // version 2, block size 0) with no samples.
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 2);
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace lut_gen
