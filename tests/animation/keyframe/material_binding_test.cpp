// Material curves: bound on the renderer of the object at their path, through one material-target
// entry per (renderer, material index), and written through the renderer's property blocks.

#include <gtest/gtest.h>

#include "animation/keyframe/binding_attribute.h"
#include "animation/keyframe/sample_clip_on_object.h"
#include "services/materials/material.h"
#include "services/materials/material_properties.h"
#include "services/property_names/property_name_table.h"
#include "services/render_core/renderer_component.h"
#include "tests/animation/keyframe/binding_test_support.h"

namespace {

// Puts the renderer on a child called lantern and leaves the root without one, so a curve's path
// decides whether it finds a renderer.
class MaterialBindingTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        lantern_ = NewNode("lantern", entity_);
        renderer_ = AddComponent<RendererComponent>(lantern_);
        renderer_->SetMaterialCount(2);
        for (int32_t i = 0; i < 2; ++i)
            renderer_->SetMaterial(i, static_cast<Material*>(NewObject(Material::kTypeId)));
    }

    // The attribute carries the whole address: "[1]._Color.a" means material 1, property _Color,
    // lane a, while a name with no bracket goes to material 0.
    void AddMaterialCurve(KeyframeClip& clip, const char* path, const char* attribute) {
        AddFloatCurve(clip, path, kBindingMaterialClassId, attribute, {0.0f, 2.0f});
    }

    SceneEntity* lantern_ = nullptr;
    RendererComponent* renderer_ = nullptr;
};

// Five curves give three records and two targets. _Glow and _Color.g share the entry for material
// 0, [1]._Color.a gets the entry for material 1, and the last two curves are dropped.
TEST_F(MaterialBindingTest, CurvesShareOneTargetPerRendererMaterial) {
    KeyframeClip* clip = NewClip("glow");
    AddMaterialCurve(*clip, "lantern", "_Glow");
    AddMaterialCurve(*clip, "lantern", "_Color.g");
    AddMaterialCurve(*clip, "lantern", "[1]._Color.a");
    AddMaterialCurve(*clip, "lantern", "_Color.q"); // outside the grammar
    AddMaterialCurve(*clip, "", "_Glow");           // no renderer on the root

    ClipPlayerComponent* player = BoundPlayer(entity_, {clip});

    const CoreVector<MaterialTargetEntry>& targets = player->MaterialTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].renderer, renderer_);
    EXPECT_EQ(targets[1].renderer, renderer_);
    // Checks only that the indices differ, which leaves the order of the entries open.
    EXPECT_NE(targets[0].materialIndex, targets[1].materialIndex);
    ASSERT_EQ(player->BoundRecords().size(), 3u);
    for (const BoundCurveRecord& record : player->BoundRecords()) {
        // A record holds an index into the target list, so it must be in range before the lookups
        // below.
        ASSERT_LT(record.target, targets.size());
        EXPECT_EQ(record.owner, renderer_);
        // Lane a reads as component 3, and among the bound curves only the one for material 1 uses
        // it, so the component tells which material to expect.
        const int32_t expectedIndex = MaterialKeyComponent(record.kind) == 3 ? 1 : 0;
        EXPECT_EQ(targets[record.target].materialIndex, expectedIndex);
    }
}

TEST_F(MaterialBindingTest, TheMixingSetLeavesMaterialCurvesBound) {
    KeyframeClip* clip = NewClip("glow");
    AddMaterialCurve(*clip, "lantern", "_Glow");
    AddRotationCurve(*clip, "lantern", {0.0f, 1.0f});
    ClipPlayerComponent* player = AddPlayer(entity_, {clip});
    player->RebuildPlaybacks();
    ClipPlayback* playback = PlaybackOf(*player, "glow");
    playback->AddMixingTransform(entity_->GetTransform(), false);

    player->RebuildBindings();

    // Filtering does not remove records. The lantern's rotation keeps its record, but its curve in
    // the playback is null because the mixing set holds only the root's transform.
    ASSERT_EQ(player->BoundRecords().size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const bool material = IsMaterialBinding(player->BoundRecords()[k].kind);
        EXPECT_EQ(CurveOf(*playback, static_cast<int32_t>(k)) != nullptr, material);
    }
}

TEST_F(MaterialBindingTest, SamplingWritesThroughTheRendererMaterialBlocks) {
    KeyframeClip* clip = NewClip("glow");
    AddMaterialCurve(*clip, "lantern", "_Glow");
    AddMaterialCurve(*clip, "lantern", "[1]._Color.a");
    AddMaterialCurve(*clip, "lantern", "[2]._Glow"); // beyond the renderer's materials
    // One expected value serves both checks below, because the helper gives the three curves the
    // same keys.
    const float expected = clip->FloatCurves()[0].curve.SampleClamped(1.5f);

    SampleClipOnObject(*entity_, *clip, 1.5f, kPlaybackWrapNone);

    const int32_t glow = FindPropertyName("_Glow");
    const int32_t color = FindPropertyName("_Color");
    MaterialProperties* first = renderer_->GetMaterialProperties(0, false);
    MaterialProperties* second = renderer_->GetMaterialProperties(1, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    float value = 0.0f;
    ASSERT_TRUE(first->GetFloat(glow, value));
    EXPECT_FLOAT_EQ(value, expected);
    MaterialVector tint;
    ASSERT_TRUE(second->GetVector(color, tint));
    EXPECT_FLOAT_EQ(tint.w, expected);
    EXPECT_FALSE(second->GetFloat(glow, value)) << "the third curve reached the second material";
    // Index 2 is past the last of the two materials, so no block is given for it.
    EXPECT_EQ(renderer_->GetMaterialProperties(2, true), nullptr);
}

} // namespace
