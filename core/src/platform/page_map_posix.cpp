#include "platform/page_map.hpp"

#if QUENNET_HUGE_PAGE_MAPS

#include <sys/mman.h>

#include <cstdint>

namespace quennet::platform {

void* map_huge_pages(std::size_t length) noexcept {
    if (length > SIZE_MAX - huge_page_size) return nullptr;
    // Mapped one huge page too long, then trimmed to a huge_page_size-aligned start.
    void* raw = mmap(nullptr, length + huge_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (first + huge_page_size - 1) & ~(std::uintptr_t{huge_page_size} - 1);
    if (start > first) munmap(raw, start - first);
    if (const std::uintptr_t end = start + length, mapped_end = first + length + huge_page_size; mapped_end > end) {
        munmap(reinterpret_cast<void*>(end), mapped_end - end);
    }
    void* block = reinterpret_cast<void*>(start);
    // Without huge pages (turned off on the system) the block still works with small ones.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void unmap_pages(void* block, std::size_t length) noexcept { munmap(block, length); }

}  // namespace quennet::platform

#endif
