// Blend weights by layer: the highest layer takes what it needs up to a full weight, lower layers
// share the rest, and a layer group starts where a layer differs from the entry just before.

#include "animation/keyframe/clip_layer_weights.h"

#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/clip_playback.h"

namespace {

struct Entry {
    int32_t layer;
    float weight;
    bool included;
};

struct WeightCase {
    const char* name;
    std::vector<Entry> list; // sorted as the player sorts: layer descending
    std::vector<float> expected;
};

TEST(NormalizeLayerWeights, LayersShareWhatTheLayersAboveLeave) {
    const WeightCase cases[] = {
        {"one layer, halves", {{0, 0.5f, true}, {0, 0.5f, true}}, {0.5f, 0.5f}},
        {"one layer weighing more than 1 is divided down", {{0, 2.0f, true}, {0, 2.0f, true}}, {0.5f, 0.5f}},
        {"a full upper layer leaves nothing below", {{2, 1.0f, true}, {1, 1.0f, true}}, {1.0f, 0.0f}},
        {"a quarter above leaves three quarters", {{2, 0.25f, true}, {1, 1.0f, true}}, {0.25f, 0.75f}},
        {"three layers", {{3, 0.5f, true}, {2, 0.5f, true}, {1, 1.0f, true}}, {0.5f, 0.25f, 0.25f}},
        {"a lone light playback still gets everything", {{0, 0.3f, true}}, {1.0f}},
        // C's layer equals the excluded B's, the entry just before it: C joins A's group, which
        // then weighs 1.25 and is divided down.
        {"an excluded entry of C's layer puts C into A's group",
         {{2, 0.25f, true}, {1, 1.0f, false}, {1, 1.0f, true}},
         {0.2f, 0.0f, 0.8f}},
        // C's layer differs from the excluded B's: C starts a group of its own below A's,
        // although A is of its layer.
        {"an excluded entry of another layer splits one layer",
         {{2, 0.5f, true}, {1, 1.0f, false}, {2, 0.5f, true}},
         {2.0f / 3.0f, 0.0f, 1.0f / 3.0f}},
        {"nothing included", {{1, 1.0f, false}, {0, 1.0f, false}}, {0.0f, 0.0f}},
    };
    for (const WeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ClipPlayback> playbacks(c.list.size());
        std::vector<ClipPlayback*> list;
        uint32_t mask = 0;
        for (size_t i = 0; i < c.list.size(); ++i) {
            playbacks[i].SetLayer(c.list[i].layer);
            playbacks[i].SetWeight(c.list[i].weight);
            list.push_back(&playbacks[i]);
            mask |= c.list[i].included ? 1u << i : 0u;
        }
        std::vector<float> weights(c.list.size(), -1.0f);
        NormalizeLayerWeights(list.data(), static_cast<uint32_t>(list.size()), weights.data(), mask);
        for (size_t i = 0; i < weights.size(); ++i)
            EXPECT_NEAR(weights[i], c.expected[i], 1e-6f) << "playback " << i;
    }
}

TEST(NormalizeLayerWeights, AnEmptyListWritesNothing) {
    float weight = -1.0f;
    NormalizeLayerWeights(nullptr, 0, &weight, 0);
    EXPECT_EQ(weight, -1.0f);
}

} // namespace
