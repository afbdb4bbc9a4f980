#include "memory/big_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using quennet::memory::is_big_block;
using quennet::memory::kBigBlock;
using quennet::memory::kBigBlocks;
using quennet::memory::kBigBlockSlots;

constexpr std::uintptr_t kHugePage = 2u << 20;

std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

#define SKIP_WITHOUT_BIG_BLOCKS() \
    if (!kBigBlocks) GTEST_SKIP() << "this build keeps the sanitizer's or the system's operator new"

// The mapping holding `p` as /proc/self/smaps describes it (its "VmFlags:" line), or "" when no
// mapping holds it.
std::string vm_flags_at(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            inside = address >= start && address < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

bool has_flag(const std::string& vm_flags, const std::string& flag) {
    std::istringstream words(vm_flags);
    std::string word;
    while (words >> word)
        if (word == flag) return true;
    return false;
}

TEST(BigBlocks, ABigBlockHasItsOwnAlignedMappingMarkedForHugePagesUntilReleased) {
    SKIP_WITHOUT_BIG_BLOCKS();
    const std::size_t size = 5 * kBigBlock + 123;
    void* p = ::operator new[](size);
    ASSERT_NE(p, nullptr);
    const std::uintptr_t address = address_of(p);
    EXPECT_EQ(address % kHugePage, 0u);
    EXPECT_TRUE(is_big_block(address));
    std::memset(p, 0x5a, size);  // all of it is writable
    const std::string flags = vm_flags_at(address);
    EXPECT_TRUE(has_flag(flags, "hg")) << flags;
    ::operator delete[](p);
    EXPECT_FALSE(is_big_block(address));
    EXPECT_EQ(vm_flags_at(address), "") << "the block's mapping is gone";
}

TEST(BigBlocks, OnlyBlocksOfTheThresholdOrMoreAreBig) {
    SKIP_WITHOUT_BIG_BLOCKS();
    struct Case {
        std::size_t size;
        bool big;
    };
    for (const Case c : {Case{0, false}, Case{64, false}, Case{kBigBlock - 1, false}, Case{kBigBlock, true},
                         Case{3 * kBigBlock, true}}) {
        void* p = ::operator new(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        const std::uintptr_t address = address_of(p);
        EXPECT_EQ(is_big_block(address), c.big) << c.size;
        if (c.size > 0) std::memset(p, 1, c.size);
        ::operator delete(p, c.size);  // the sized form, as containers release
        EXPECT_FALSE(is_big_block(address)) << c.size;
    }
}

TEST(BigBlocks, BlocksBeyondTheTableComeFromMallocAndAllAreReleasedEitherWay) {
    SKIP_WITHOUT_BIG_BLOCKS();
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kBigBlockSlots + 4; ++i) blocks.push_back(::operator new(kBigBlock));
    std::size_t big = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        big += is_big_block(address_of(blocks[i]));
        std::memset(blocks[i], static_cast<int>(i), kBigBlock);
    }
    EXPECT_EQ(big, kBigBlockSlots);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[kBigBlock - 1], static_cast<unsigned char>(i));
        if (i % 2 == 0) {
            ::operator delete(blocks[i]);
        } else {
            ::operator delete(blocks[i], kBigBlock);
        }
    }
    // The table's slots are free again.
    void* again = ::operator new(kBigBlock);
    EXPECT_TRUE(is_big_block(address_of(again)));
    ::operator delete(again);
}

int handler_calls = 0;

TEST(BigBlocks, AnImpossibleSizeGivesNullOrBadAllocAfterTheNewHandler) {
    SKIP_WITHOUT_BIG_BLOCKS();
    const std::size_t impossible = SIZE_MAX / 2;
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::nothrow), nullptr);

    handler_calls = 0;
    std::set_new_handler([] {
        ++handler_calls;
        std::set_new_handler(nullptr);  // gives up: the next failure throws
    });
    EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
    EXPECT_EQ(handler_calls, 1);
    std::set_new_handler(nullptr);
}

TEST(BigBlocks, ThreadsAllocatingAndReleasingBigBlocksKeepTheirContents) {
    SKIP_WITHOUT_BIG_BLOCKS();
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<int> damaged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &damaged] {
            for (int r = 0; r < kRounds; ++r) {
                const std::size_t size = kBigBlock + static_cast<std::size_t>((t * 7 + r) % 5) * 300'000;
                auto* block = static_cast<unsigned char*>(::operator new(size));
                auto* small = new std::string(100, static_cast<char>('a' + t));
                const auto mark = static_cast<unsigned char>(t * 31 + r);
                std::memset(block, mark, size);
                std::this_thread::yield();
                if (block[0] != mark || block[size / 2] != mark || block[size - 1] != mark) ++damaged[t];
                if (r % 2 == 0) {
                    ::operator delete(block, size);
                } else {
                    ::operator delete(block);
                }
                delete small;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(damaged[t], 0) << "thread " << t;
    void* after = ::operator new(kBigBlock);
    EXPECT_TRUE(is_big_block(address_of(after)));
    ::operator delete(after);
}

}  // namespace
