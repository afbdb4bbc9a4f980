// Global operator new/delete of the command-line program: blocks of kBigBlock bytes or more are
// mapped on their own (platform/page_map.hpp), aligned to 2 MiB and marked for transparent huge
// pages; everything else goes to malloc as before.
//
// The first stream burst brings a few multi-megabyte blocks (the receive buffer of a large list
// message, the parser's index of it, the list of records read from it). Touched page by page,
// each 4 KiB page costs a fault, and on virtual machines a fault costs far more than the work
// done with the page; a huge page replaces 512 of them. The price is memory: a block's touched
// part is rounded up to whole 2 MiB pages while the block lives.
//
// Big blocks are found again on release through a small table of the live ones. A block that
// does not fit in the table, or cannot be mapped, comes from malloc instead. Sanitizer builds
// keep the sanitizer's own operator new, and other systems the library's.

#include "memory/big_blocks.hpp"

#if QUENNET_BIG_BLOCKS

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quennet::memory {
namespace {

constexpr std::size_t kHugePage = platform::huge_page_size;

struct Slot {
    // nullptr: free; kClaimed: being filled; otherwise the block's address.
    std::atomic<std::uintptr_t> address{0};
    std::size_t length = 0;
};
constexpr std::uintptr_t kClaimed = 1;

Slot slots[kBigBlockSlots];
std::atomic<int> live_blocks{0};

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

void* map_block(std::size_t n) {
    if (n > SIZE_MAX - 2 * kHugePage) return nullptr;
    const std::size_t length = round_up(n, kHugePage);
    void* block = platform::map_huge_pages(length);
    if (block == nullptr) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(block);

    for (Slot& slot : slots) {
        std::uintptr_t expected = 0;
        if (slot.address.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
            slot.length = length;
            slot.address.store(start, std::memory_order_release);
            live_blocks.fetch_add(1, std::memory_order_release);
            return block;
        }
    }
    platform::unmap_pages(block, length);
    return nullptr;
}

// Unmaps `p` when it is a live big block.
bool unmap_block(void* p) {
    if (p == nullptr || live_blocks.load(std::memory_order_acquire) == 0) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (Slot& slot : slots) {
        if (slot.address.load(std::memory_order_acquire) != address) continue;
        const std::size_t length = slot.length;
        live_blocks.fetch_sub(1, std::memory_order_release);
        slot.address.store(0, std::memory_order_release);
        platform::unmap_pages(p, length);
        return true;
    }
    return false;
}

void* try_allocate(std::size_t n) {
    if (n >= kBigBlock) {
        if (void* p = map_block(n)) return p;
    }
    return std::malloc(n == 0 ? 1 : n);
}

void* allocate(std::size_t n) {
    for (;;) {
        if (void* p = try_allocate(n)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_nothrow(std::size_t n) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}

void release(void* p) noexcept {
    if (!unmap_block(p)) std::free(p);
}

void release_sized(void* p, std::size_t n) noexcept {
    if (n < kBigBlock) {
        std::free(p);
    } else {
        release(p);
    }
}

}  // namespace

bool is_big_block(std::uintptr_t address) {
    for (const Slot& slot : slots) {
        if (address != 0 && slot.address.load(std::memory_order_acquire) == address) return true;
    }
    return false;
}

}  // namespace quennet::memory

void* operator new(std::size_t n) { return quennet::memory::allocate(n); }
void* operator new[](std::size_t n) { return quennet::memory::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return quennet::memory::allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return quennet::memory::allocate_nothrow(n); }
void operator delete(void* p) noexcept { quennet::memory::release(p); }
void operator delete[](void* p) noexcept { quennet::memory::release(p); }
void operator delete(void* p, std::size_t n) noexcept { quennet::memory::release_sized(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { quennet::memory::release_sized(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { quennet::memory::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { quennet::memory::release(p); }

#else

bool quennet::memory::is_big_block(std::uintptr_t) { return false; }

#endif
