/*
 * Makes and frees the shared form of a text: one counted allocation, whose Block address is kept
 * as the text's tag. shared_joined starts the count at one, shared_part adds a holder without
 * copying bytes, and release_shared frees the allocation with the last holder.
 */
#include "kelvra_asset/cow_text.hpp"

#include <platform/base/hash.hpp>

#include <cstring>
#include <memory>
#include <new>

namespace kelvra_asset {

namespace {

// A shared copy is one allocation of whole Blocks: the header, then the bytes.
std::size_t cow_text_block_count(std::size_t size) {
  // Rounds up: if a Block had 16 bytes, 20 bytes of text would take 1 + 2 = 3 Blocks, and an empty
  // text 1.
  return 1 + (size + sizeof(CowText::Block) - 1) / sizeof(CowText::Block);
}

}  // namespace

CowText CowText::shared(std::string_view text) { return shared_joined({text}); }

CowText CowText::shared_joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::allocator<Block> allocator;
  Block* block = allocator.allocate(cow_text_block_count(size));
  std::construct_at(block);
  block->count.store(1, std::memory_order_relaxed);
  block->size = size;
  char* bytes = reinterpret_cast<char*>(block + 1);
  std::size_t at = 0;
  for (const std::string_view piece : pieces) {
    // An empty view may have a null pointer, which memcpy must not be given.
    if (!piece.empty()) std::memcpy(bytes + at, piece.data(), piece.size());
    at += piece.size();
  }
  return CowText(bytes, size, reinterpret_cast<std::uintptr_t>(block));
}

// `part` must lie in bytes that `owner` keeps alive; this is not checked.
CowText CowText::shared_part(const CowText& owner, std::string_view part) noexcept {
  owner.retain();
  return CowText(part.data(), part.size(), owner.tag_);
}

void CowText::release_shared() noexcept {
  Block* block = this->block();
  if (block->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Read before the header is destroyed, as deallocate needs the allocated count.
  const std::size_t blocks = cow_text_block_count(block->size);
  std::destroy_at(block);
  std::allocator<Block>().deallocate(block, blocks);
}

std::uint64_t CowText::fixed_hash() const noexcept { return platform::base::hash_bytes(view()); }

}  // namespace kelvra_asset
