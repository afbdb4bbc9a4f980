#pragma once

// Memory mapped straight from the operating system, in huge-page-aligned blocks with transparent
// huge pages. Only Linux has them; QUENNET_HUGE_PAGE_MAPS tells whether this build offers them.

#include <cstddef>

#if defined(__linux__)
#define QUENNET_HUGE_PAGE_MAPS 1
#else
#define QUENNET_HUGE_PAGE_MAPS 0
#endif

namespace quennet::platform {

inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

#if QUENNET_HUGE_PAGE_MAPS

// A fresh mapping of `length` bytes (a multiple of huge_page_size), readable, writable and
// zeroed, starting on a huge_page_size boundary and marked for transparent huge pages (where
// the system has them turned off, small pages serve). Null when the system gives none. Never
// allocates from the heap, so an operator new may call it.
[[nodiscard]] void* map_huge_pages(std::size_t length) noexcept;

// Gives back a mapping that map_huge_pages made, whole.
void unmap_pages(void* block, std::size_t length) noexcept;

#endif

}  // namespace quennet::platform
