#pragma once

// The command-line program's operator new/delete (big_blocks.cpp): blocks of kBigBlock bytes or
// more get their own 2 MiB-aligned mapping with transparent huge pages.

#include <cstddef>
#include <cstdint>

#include "platform/page_map.hpp"

namespace quennet::memory {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUENNET_SANITIZED_ALLOCATOR 1
#endif
#endif
#if QUENNET_HUGE_PAGE_MAPS && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(QUENNET_SANITIZED_ALLOCATOR)
#define QUENNET_BIG_BLOCKS 1
#else
#define QUENNET_BIG_BLOCKS 0
#endif

inline constexpr bool kBigBlocks = QUENNET_BIG_BLOCKS;

inline constexpr std::size_t kBigBlock = std::size_t{1} << 20;
// Big blocks alive at once; more come from malloc.
inline constexpr std::size_t kBigBlockSlots = 32;

// True when a live big block starts at `address` (always false where big blocks are off).
[[nodiscard]] bool is_big_block(std::uintptr_t address);

}  // namespace quennet::memory
