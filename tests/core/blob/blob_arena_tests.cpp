/*
 * Checks an arena that hands out aligned blocks from a linked list of chunks. Requests advance a
 * free pointer through the current chunk; one that does not fit opens a new chunk of 4096 bytes,
 * or larger when the request needs it. A table of request sequences is compared with the chunk
 * capacities it should produce. The remaining tests cover payload alignment, reserving, releasing,
 * refused requests and preset records.
 */
#include "core/blob/blob_arena.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

// Follows the list from the first chunk, so the capacities come out in the order the chunks were
// opened; an arena without chunks gives an empty list.
std::vector<uint32_t> ChunkCapacities(const BlobArena& arena) {
    std::vector<uint32_t> capacities;
    for (BlobArenaChunk* chunk = arena.FirstChunk(); chunk != nullptr; chunk = chunk->next) {
        capacities.push_back(chunk->capacity);
    }
    return capacities;
}

// Compares addresses as integers, because ordering pointers into different allocations is not
// defined by the language. A block that ends exactly at the chunk's end counts as inside.
bool InsideChunk(const BlobArenaChunk* chunk, const void* block, uint32_t size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(chunk->dataStart);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    return at >= start && at + size <= start + chunk->capacity;
}

struct Request {
    uint32_t size;
    uint32_t alignment;
};

struct ChunkCase {
    const char* name;
    uint32_t reserve; // 0: no reserve before the requests
    std::vector<Request> requests;
    std::vector<uint32_t> capacities;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

class BlobArenaChunkSizes : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(BlobArenaChunkSizes, ChunksHaveTheExpectedCapacitiesAndHoldEveryRequest) {
    const ChunkCase& c = GetParam();
    BlobArena arena;
    // Called for every case, since reserving 0 opens no chunk.
    arena.Reserve(c.reserve);
    for (const Request& r : c.requests) {
        void* block = arena.Allocate(r.size, r.alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % r.alignment, 0u) << "alignment " << r.alignment;
        // Every request comes from the current chunk and lies wholly inside its payload.
        EXPECT_TRUE(InsideChunk(arena.CurrentChunk(), block, r.size)) << "size " << r.size;
        // The free pointer must have passed the block's end, or the next request would overlap it.
        EXPECT_LE(static_cast<uint8_t*>(block) + r.size, arena.FreePointer());
    }
    EXPECT_EQ(ChunkCapacities(arena), c.capacities);
}

// A fresh arena opens a standard chunk first even for a large request, hence 4096 before 5000.
// Payloads start on a 16-byte boundary, so alignment 64 can cost at most 64 - 16 = 48 bytes of
// padding: 5000 + 48 = 5048. After reserving 1700, a block of 1696 leaves exactly the 4 bytes the
// second request takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobArenaChunkSizes,
    ::testing::Values(ChunkCase{"SmallRequestsShareTheFirstChunk", 0, {{100, 4}, {200, 8}, {16, 16}}, {4096}},
                      ChunkCase{"ExactlyOneChunkFits", 0, {{4096, 4}}, {4096}},
                      ChunkCase{"OverflowOpensAStandardChunk", 0, {{4000, 4}, {200, 4}}, {4096, 4096}},
                      ChunkCase{"LargeRequestGetsAChunkOfExactlyItsSize", 0, {{5000, 4}}, {4096, 5000}},
                      ChunkCase{"AfterAFullLargeChunkTheNextSmallOneOpensAStandardChunk",
                                0,
                                {{5000, 4}, {8, 4}},
                                {4096, 5000, 4096}},
                      ChunkCase{"SixteenByteAlignmentNeedsNoExtraRoom", 0, {{5000, 16}}, {4096, 5000}},
                      ChunkCase{"WiderAlignmentGetsRoomForItsPadding", 0, {{5000, 64}}, {4096, 5048}},
                      ChunkCase{"ReserveOnAFreshArenaHoldsTheWholeBlob", 1700, {{1696, 16}, {4, 4}}, {1700}},
                      ChunkCase{
                          "ReservedChunkIsFollowedByStandardChunks", 100, {{96, 16}, {64, 4}}, {100, 4096}},
                      ChunkCase{"ReserveZeroDoesNothing", 0, {}, {}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST(BlobArena, ChunkPayloadStartsAtTheFirstSixteenByteBoundaryAfterTheHeader) {
    BlobArena arena;
    ASSERT_NE(arena.Allocate(1, 1), nullptr);
    BlobArenaChunk* chunk = arena.FirstChunk();
    const uintptr_t headerEnd = reinterpret_cast<uintptr_t>(chunk) + sizeof(BlobArenaChunk);
    const uintptr_t start = reinterpret_cast<uintptr_t>(chunk->dataStart);
    EXPECT_EQ(start % 16, 0u);
    EXPECT_GE(start, headerEnd);
    // The padding stays under 16 bytes: a header ending at address 40 puts the payload at 48, not
    // at 64.
    EXPECT_LT(start - headerEnd, 16u);
}

TEST(BlobArena, ReserveWithChunksAppendsANewCurrentChunk) {
    BlobArena arena;
    ASSERT_NE(arena.Allocate(10, 4), nullptr);
    // Reserving on an arena that has chunks opens another one even though the first still has
    // room, and never below the standard size: 100 gives 4096 here, while on a fresh arena it
    // gives exactly 100.
    arena.Reserve(100);
    arena.Reserve(6000);
    EXPECT_EQ(ChunkCapacities(arena), (std::vector<uint32_t>{4096, 4096, 6000}));
    EXPECT_EQ(arena.CurrentChunk()->capacity, 6000u);
    EXPECT_EQ(arena.FreePointer(), arena.CurrentChunk()->dataStart);
}

TEST(BlobArena, ReleaseAllEmptiesTheArenaAndLeavesItUsable) {
    BlobArena arena;
    // A large first request opens two chunks, so the release has a list to walk and not just one
    // chunk.
    ASSERT_NE(arena.Allocate(5000, 4), nullptr);
    arena.ReleaseAll();
    EXPECT_EQ(arena.FirstChunk(), nullptr);
    EXPECT_EQ(arena.CurrentChunk(), nullptr);
    EXPECT_EQ(arena.FreePointer(), nullptr);

    ASSERT_NE(arena.Allocate(32, 4), nullptr);
    EXPECT_EQ(ChunkCapacities(arena), (std::vector<uint32_t>{4096}));
}

TEST(BlobArena, KeepingRecordsAcrossASecondReadAddsStorageAfterThem) {
    // An owner that keeps its arena when it reads again: the earlier records stay intact.
    BlobArena arena;
    arena.Reserve(64);
    uint32_t* first = static_cast<uint32_t*>(arena.Allocate(64, 4));
    ASSERT_NE(first, nullptr);
    for (uint32_t i = 0; i < 16; ++i) {
        first[i] = i;
    }
    // The first block used up all 64 reserved bytes, so this one opens a new chunk. Existing
    // chunks are not moved, which keeps the first pointer valid.
    uint32_t* second = static_cast<uint32_t*>(arena.Allocate(64, 4));
    ASSERT_NE(second, nullptr);
    for (uint32_t i = 0; i < 16; ++i) {
        second[i] = 100 + i;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(first[i], i);
    }
}

TEST(BlobArena, RequestThatCannotBeServedAnswersNullAndKeepsTheCurrentChunk) {
    LogCapture capture;
    BlobArena arena;
    void* small = arena.Allocate(16, 4);
    ASSERT_NE(small, nullptr);
    BlobArenaChunk* current = arena.CurrentChunk();
    uint8_t* free = arena.FreePointer();
    // Sizes near the 32-bit limit, where adding padding can wrap: 0xFFFFFFF0 + 48 is 0x20 in 32
    // bits, which would open a tiny chunk for a huge request.
    const Request impossible[] = {{0xF0000000u, 4}, {0xFFFFFFF0u, 64}, {0xFFFFFFFFu, 1}};
    for (const Request& r : impossible) {
        EXPECT_EQ(arena.Allocate(r.size, r.alignment), nullptr) << r.size;
        EXPECT_EQ(arena.CurrentChunk(), current);
        EXPECT_EQ(arena.FreePointer(), free);
    }
    EXPECT_GE(capture.Count(), 3u); // every refusal is reported
    // Reserve has no result to check, so its refusal shows only in the unchanged current chunk.
    arena.Reserve(0xFFFFFFF0u);
    EXPECT_EQ(arena.CurrentChunk(), current);
    EXPECT_NE(arena.Allocate(16, 4), nullptr);
}

TEST(BlobArena, AlignPointerRoundsUp) {
    BlobArena arena;
    EXPECT_EQ(arena.AlignPointer(reinterpret_cast<void*>(17), 16), reinterpret_cast<void*>(32));
    EXPECT_EQ(arena.AlignPointer(reinterpret_cast<void*>(32), 16), reinterpret_cast<void*>(32));
    // Alignments 1 and 0 both leave the address as it is. The pointers are plain numbers and are
    // never read through.
    EXPECT_EQ(arena.AlignPointer(reinterpret_cast<void*>(33), 1), reinterpret_cast<void*>(33));
    EXPECT_EQ(arena.AlignPointer(reinterpret_cast<void*>(33), 0), reinterpret_cast<void*>(33));
}

TEST(BlobArena, IntRecordsStartAsValueLayoutDefaults) {
    BlobArena arena;
    const uint32_t* words = static_cast<const uint32_t*>(arena.AllocateIntRecords(3));
    ASSERT_NE(words, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Each record is four 32-bit words, so record 1 covers words 4 to 7. The third word must
        // be set explicitly; zeroed memory alone would not pass.
        EXPECT_EQ(words[i * 4 + 0], 0u);
        EXPECT_EQ(words[i * 4 + 1], 0u);
        EXPECT_EQ(words[i * 4 + 2], 6u);
        EXPECT_EQ(words[i * 4 + 3], 0u);
    }
    EXPECT_EQ(arena.AllocateIntRecords(0), nullptr);
}

} // namespace
