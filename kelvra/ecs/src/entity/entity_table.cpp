/*
 * Maps a row number to its slot in two steps: the high bits choose a page of PAGE_ROWS slots, the
 * low bits a slot in that page. Low page numbers live in a flat directory array, the rest in a
 * hash map that is allocated when the first far page arrives. Growing the directory moves the
 * pages it now covers out of the map, so a page is held, and later freed, in one place.
 */
#include "kelvra_ecs/entity/entity_table.hpp"

#include <platform/base/hash.hpp>

#include <algorithm>
#include <memory>

namespace kelvra_ecs::entity_table::detail {

struct FarPages {
  platform::base::HashMap<std::uint32_t, RowSlot*> pages;
};

namespace {

// The directory may reach this many pages: a constant plus a multiple of the pages held, so that
// its size follows what the table holds and one far row never sizes it.
std::size_t directory_bound(std::size_t pages) noexcept { return 64 + 16 * (pages + 1); }

}  // namespace

void RowIndex::release() noexcept {
  for (std::uint32_t i = 0; i < directory_size_; ++i) delete[] directory_[i];
  delete[] directory_;
  if (far_ != nullptr) {
    for (const auto& [page, rows] : far_->pages) delete[] rows;
    delete far_;
  }
  directory_ = nullptr;
  directory_size_ = 0;
  far_count_ = 0;
  pages_ = 0;
  far_ = nullptr;
  unused_ = true;
  asks_past_ = true;
}

RowSlot* RowIndex::find_far(std::uint32_t row) const noexcept {
  if (far_ == nullptr) return nullptr;
  const auto found = far_->pages.find(row >> PAGE_BITS);
  return found == far_->pages.end() ? nullptr : found->second + (row & (PAGE_ROWS - 1));
}

// The page must not be held yet, since a directory entry is overwritten without freeing its old
// page.
RowSlot* RowIndex::add_page(std::uint32_t row) {
  const std::uint32_t page = row >> PAGE_BITS;
  std::unique_ptr<RowSlot[]> fresh(new RowSlot[PAGE_ROWS]());
  const std::size_t bound = directory_bound(pages_);
  // With no pages held the bound is 64 + 16 * 1 = 80, so page 79 sizes a directory of 80 entries
  // while page 80 goes to the map.
  if (page >= directory_size_ && page < bound) {
    const std::size_t size =
        std::max<std::size_t>(page + 1, std::min<std::size_t>(2 * std::size_t{directory_size_}, bound));
    auto directory = std::make_unique<RowSlot*[]>(size);
    std::copy(directory_, directory_ + directory_size_, directory.get());
    if (far_ != nullptr) {
      for (auto it = far_->pages.begin(); it != far_->pages.end();) {
        if (it->first < size) {
          directory[it->first] = it->second;
          // The iterator steps on before its old position is erased.
          far_->pages.erase(it++);
          --far_count_;
        } else {
          ++it;
        }
      }
    }
    delete[] directory_;
    directory_ = directory.release();
    directory_size_ = static_cast<std::uint32_t>(size);
  }
  if (page < directory_size_) {
    directory_[page] = fresh.get();
  } else {
    if (far_ == nullptr) far_ = new FarPages;
    far_->pages.emplace(page, fresh.get());
    ++far_count_;
  }
  ++pages_;
  asks_past_ = unused_ || far_count_ != 0;
  // Until this release `fresh` owns the page, so an allocation that throws above does not leak it.
  return fresh.release() + (row & (PAGE_ROWS - 1));
}

}  // namespace kelvra_ecs::entity_table::detail
