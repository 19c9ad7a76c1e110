/*
 * Exercises a pool that cuts equal nodes out of larger blocks. Init fixes the sizes without taking
 * a block, Allocate takes one when no node is free, Free makes a node available again, and Destroy
 * drops the blocks so that Init may be called anew. The tests follow that order, then cover
 * refused sizes, a block that cannot be had, and threads sharing one pool.
 */
#include "services/node_pool/node_pool.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

constexpr MemCategory kTestCategory = kMemCategoryGrowArray;

} // namespace

// The node size is rounded up to a multiple of 4, and 4 bytes of each block go to the link. So 10
// becomes 12 and (4096 - 4) / 12 gives 341, while 60 in a block of 64 just fits once.
TEST(NodePool, InitRoundsNodeSizeAndCountsNodesPerBlock) {
    struct Case {
        uint32_t nodeSize;
        uint32_t blockSize;
        uint32_t roundedSize;
        uint32_t perBlock;
    };
    // One link word heads each block.
    const Case cases[] = {
        {12, 4096, 12, 341}, {10, 4096, 12, 341}, {1, 64, 4, 15}, {20, 32768, 20, 1638}, {60, 64, 60, 1}};
    for (const Case& c : cases) {
        NodePool pool;
        ASSERT_TRUE(pool.Init(false, "test", c.nodeSize, c.blockSize, kTestCategory));
        EXPECT_EQ(pool.NodeSize(), c.roundedSize);
        EXPECT_EQ(pool.NodesPerBlock(), c.perBlock);
        EXPECT_EQ(pool.BlockCount(), 0u); // no block until the first node
    }
}

TEST(NodePool, RejectsBlocksThatHoldNoNodeAndUseBeforeInit) {
    LogCapture capture;
    NodePool tooSmall;
    // A node of 64 bytes plus the 4-byte link does not fit a block of 64. The refused Init makes
    // one report and the Allocate on the unprepared pool the second.
    EXPECT_FALSE(tooSmall.Init(false, "tiny", 64, 64, kTestCategory));
    EXPECT_FALSE(tooSmall.IsInitialised());
    EXPECT_EQ(tooSmall.Allocate(), nullptr);
    EXPECT_EQ(capture.Count(), 2u);

    NodePool twice;
    ASSERT_TRUE(twice.Init(false, "twice", 8, 256, kTestCategory));
    EXPECT_FALSE(twice.Init(false, "twice", 16, 256, kTestCategory));
    EXPECT_EQ(twice.NodeSize(), 8u);
}

TEST(NodePool, NodesAreDistinctAcrossBlocksAndReused) {
    NodePool pool;
    ASSERT_TRUE(pool.Init(false, "test", 12, 64, kTestCategory)); // 5 nodes per block
    std::vector<unsigned char*> nodes;
    for (int i = 0; i < 12; ++i) {
        unsigned char* node = static_cast<unsigned char*>(pool.Allocate());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 4, 0u);
        // Every node is filled with its own number and checked after all twelve are handed out, so
        // an overlap would show as a foreign number.
        std::memset(node, i, 12);
        nodes.push_back(node);
    }
    // Twelve nodes at five per block need three blocks, the third with three nodes to spare.
    EXPECT_EQ(pool.BlockCount(), 3u);
    EXPECT_EQ(pool.UsedNodeCount(), 12u);
    for (int i = 0; i < 12; ++i) {
        for (int b = 0; b < 12; ++b) {
            ASSERT_EQ(nodes[i][b], i) << "node " << i << " overlaps another";
        }
    }
    pool.Free(nodes[7]);
    pool.Free(nullptr);
    EXPECT_EQ(pool.UsedNodeCount(), 11u);
    // The freed node is handed out first, although the third block still has unused ones.
    EXPECT_EQ(pool.Allocate(), nodes[7]);
    EXPECT_EQ(pool.BlockCount(), 3u);

    pool.Destroy();
    EXPECT_EQ(pool.BlockCount(), 0u);
    EXPECT_FALSE(pool.IsInitialised());
    ASSERT_TRUE(pool.Init(false, "again", 12, 64, kTestCategory));
    EXPECT_NE(pool.Allocate(), nullptr);
}

TEST(NodePool, FailedBlockAnswersNull) {
    LogCapture capture;
    NodePool pool;
    // Init succeeds because no memory is requested yet; the block of nearly 2 GB is asked for by
    // the first Allocate.
    ASSERT_TRUE(pool.Init(false, "huge", 16, 0x7FFFFFF0u, kTestCategory));
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.BlockCount(), 0u);
    EXPECT_EQ(pool.UsedNodeCount(), 0u);
    EXPECT_GE(capture.Count(), 1u); // the memory system reports the failed block
}

TEST(NodePool, ThreadSafePoolSharedByThreads) {
    NodePool pool;
    ASSERT_TRUE(pool.Init(true, "shared", 16, 512, kTestCategory));
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    constexpr int kNodes = 300;
    // Each thread writes its own element, and the results are read after the joins, so no lock is
    // needed.
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &faults, t] {
            std::vector<uint32_t*> mine;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kNodes; ++i) {
                    uint32_t* node = static_cast<uint32_t*>(pool.Allocate());
                    if (node == nullptr) {
                        ++faults[t];
                        continue;
                    }
                    for (int w = 0; w < 4; ++w) {
                        // The thread number sits above bit 23 and the node number, at most 299,
                        // below it, so no two nodes held at once carry the same mark.
                        node[w] = static_cast<uint32_t>(t << 24 | i);
                    }
                    mine.push_back(node);
                }
                for (size_t i = 0; i < mine.size(); ++i) {
                    for (int w = 0; w < 4; ++w) {
                        if (mine[i][w] != static_cast<uint32_t>(t << 24 | static_cast<int>(i))) {
                            ++faults[t]; // another thread was handed the same node
                        }
                    }
                }
                // Freed nodes go back to the shared list, so the next round mixes nodes between threads.
                for (size_t i = 0; i < mine.size(); ++i) {
                    pool.Free(mine[i]);
                }
                mine.clear();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    }
    // Every round frees what it took, so nothing stays in use. For the bound below, a block holds
    // (512 - 4) / 16 = 31 nodes; 1200 + 62 allows at most 40 blocks.
    EXPECT_EQ(pool.UsedNodeCount(), 0u);
    // Every thread held at most kNodes at once.
    EXPECT_LE(pool.BlockCount() * pool.NodesPerBlock(),
              static_cast<uint32_t>(kThreads * kNodes + 2 * pool.NodesPerBlock()));
}
