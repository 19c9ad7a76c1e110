/*
 * Puts fixed content into engine objects so that they can be written out as samples. The variant
 * picks how much: 0 adds no content, 1 fills in a basic set, and 2 mostly adds longer lists and
 * less common values. Each object function casts the BaseObject without a check, so the caller
 * must pair it with an object of the matching type. Component functions run the function of their
 * base part first, while the clip, rig and controller first run a write pass to get a blob and
 * then build their data in the object's own arena. The curve and motion blob helpers serve the
 * clip.
 */
#include "tests/fuzz/readers/fuzz_engine_samples.h"

#include <new>

#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "core/blob/resize_relative_array.h"
#include "core/entities/enableable_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/tags_layers/tag_layer_registry.h"
#include "services/materials/material.h"
#include "services/property_names/property_name_table.h"
#include "services/render_core/renderer_component.h"
#include "services/serialization/serialization.h"
#include "tests/animation/runtime_core/controller_test_blob.h"

void FillSceneEntitySample(BaseObject* object, int variant) {
    SceneEntity* entity = static_cast<SceneEntity*>(object);
    if (variant == 0)
        return;
    entity->SetName(variant == 1 ? "hero" : "a child entity with a longer name");
    entity->SetLayer(variant == 1 ? 5 : 31);
    // Component references are plain ids with no objects behind them here. Variant 1 lists one
    // component (id 4), variant 2 three (ids 4, 6 and 8).
    entity->Components().push_back(ComponentEntry{TransformComponent::kTypeId, ObjectRef::FromId(4)});
    if (variant == 2) {
        entity->Components().push_back(ComponentEntry{EnableableComponent::kTypeId, ObjectRef::FromId(6)});
        entity->Components().push_back(ComponentEntry{EntityComponent::kTypeId, ObjectRef::FromId(8)});
    }
    // The own flag only: no activation walk over components that are not there.
    entity->SetActiveRecursively(variant == 1);
}

void FillEntityComponentSample(BaseObject* object, int variant) {
    // Variant 1 refers to entity 2, variant 2 to entity 40; the component functions below get
    // their entity reference from here.
    if (variant != 0)
        static_cast<EntityComponent*>(object)->EntityRef() = ObjectRef::FromId(variant == 1 ? 2 : 40);
}

void FillEnableableComponentSample(BaseObject* object, int variant) {
    FillEntityComponentSample(object, variant);
    // Only variant 2 changes the flag, so variants 0 and 1 keep the value the object came with.
    if (variant == 2)
        static_cast<EnableableComponent*>(object)->SetEnabled(false);
}

void FillTransformComponentSample(BaseObject* object, int variant) {
    TransformComponent* transform = static_cast<TransformComponent*>(object);
    FillEntityComponentSample(object, variant);
    if (variant == 0)
        return;
    // The four values have unit length (0.7071 squared twice gives 1), so this is a valid
    // rotation.
    transform->SetLocalRotation(Float4(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    transform->SetLocalPosition(Vector3(1.0f, -2.5f, 30.0f));
    transform->SetLocalScale(Vector3(2.0f, 2.0f, 0.5f));
    // Parent 10 and child 12 are set in both filled variants; variant 2 differs only by a second
    // child, 14, and by its entity id.
    transform->ParentRef() = ObjectRef::FromId(10);
    transform->Children().push_back(ObjectRef::FromId(12));
    if (variant == 2)
        transform->Children().push_back(ObjectRef::FromId(14));
}

void FillMaterialSample(BaseObject* object, int variant) {
    Material* material = static_cast<Material*>(object);
    if (variant == 0)
        return;
    material->SetName(variant == 1 ? "glass" : "a lantern's brass with a longer name");
    MaterialProperties& sheet = material->DefaultProperties();
    sheet.SetFloat(InternPropertyName("_Glossiness"), 0.5f);
    sheet.SetVector(InternPropertyName("_Color"), MaterialVector{1.0f, 0.5f, 0.25f, 1.0f});
    if (variant == 2) {
        sheet.SetFloat(InternPropertyName("_Cutoff"), 0.25f);
        // "_Color" is already in the sheet as a vector, so variant 2 holds the same name under two
        // kinds of property.
        sheet.SetSuffixedFloat(InternPropertyName("_Color"), 2.0f);
        sheet.SetTextureTransform(InternPropertyName("_MainTex"),
                                  MaterialTextureTransform{2.0f, 2.0f, 0.5f, 0.0f});
    }
}

void FillRendererComponentSample(BaseObject* object, int variant) {
    FillEnableableComponentSample(object, variant);
    if (variant == 0)
        return;
    RendererComponent* renderer = static_cast<RendererComponent*>(object);
    renderer->Materials().push_back(ObjectRef::FromId(16));
    if (variant == 2) {
        // An empty reference between 16 and 18 gives a material list with a gap in the middle.
        renderer->Materials().push_back(ObjectRef());
        renderer->Materials().push_back(ObjectRef::FromId(18));
    }
}

void FillAnimationStateComponentSample(BaseObject* object, int variant) {
    FillEnableableComponentSample(object, variant);
    if (variant == 0)
        return;
    AnimationStateComponent* component = static_cast<AnimationStateComponent*>(object);
    // The two variants take opposite sides of each switch. Variant 1 has controller 22, culling
    // mode 0 and root motion on; variant 2 has controller 0, the negative mode -3, root motion off
    // and the second list on. Variant 2 is also disabled, by the base call above.
    component->SetRigId(20);
    component->SetControllerId(variant == 1 ? 22 : 0);
    component->SetVisibilityCulling(variant == 1 ? 0 : -3);
    component->SetRootMotionEnabled(variant == 1);
    component->SetSecondList(variant == 2);
}

// The registry is static state, so the object is ignored. The reset comes before the variant
// check; without it, names from an earlier call would still be there in the next sample, even for
// variant 0.
void FillTagLayerRegistrySample(BaseObject*, int variant) {
    TagLayerRegistry::ResetToDefaults();
    if (variant == 0)
        return;
    TagLayerRegistry::RegisterTag(CoreString("Enemy"), TagLayerRegistry::kFirstUserTag);
    TagLayerRegistry::RegisterLayer(8, CoreString("Terrain"));
    if (variant == 2) {
        TagLayerRegistry::RegisterTag(CoreString("Pickup"), TagLayerRegistry::kFirstUserTag + 1);
        // A tag with an empty name takes up an id of its own, next to the two named ones.
        TagLayerRegistry::RegisterTag(CoreString(""), TagLayerRegistry::kFirstUserTag + 2);
        TagLayerRegistry::RegisterLayer(31, CoreString("the last user layer"));
    }
}

void FillFloatCurveSample(FloatKeyCurve& curve, int variant) {
    if (variant == 0)
        return;
    curve.GetKeys().PushBack(FloatKey(0.0f, 1.0f, 0.0f, 0.5f));
    curve.GetKeys().PushBack(FloatKey(1.0f, 2.0f, 0.5f, 0.0f));
    if (variant == 2) {
        // The short constructor leaves the key's slopes at their defaults, unlike the two keys
        // before it. Times rise from 0 through 1 to 2.5, which keeps the keys in order.
        curve.GetKeys().PushBack(FloatKey(2.5f, -1.0f));
        curve.SetPreWrapMode(2);
        curve.SetPostWrapMode(4);
    }
    // The keys went straight into the array, so whatever the curve had cached from its earlier
    // keys has to be dropped. The other two curve functions end the same way.
    curve.InvalidateCache();
}

void FillVec3CurveSample(Vec3KeyCurve& curve, int variant) {
    if (variant == 0)
        return;
    curve.GetKeys().PushBack(Vec3Key(0.0f, Vector3(1.0f, 2.0f, 3.0f)));
    curve.GetKeys().PushBack(
        Vec3Key(0.5f, Vector3(-1.0f, 0.0f, 4.0f), Vector3(0.25f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f)));
    // Both variants have the same two keys; variant 2 differs only in its wrap mode.
    if (variant == 2)
        curve.SetPostWrapMode(2);
    curve.InvalidateCache();
}

void FillQuatCurveSample(QuatKeyCurve& curve, int variant) {
    if (variant == 0)
        return;
    // Each key is a unit quaternion, starting from the identity.
    curve.GetKeys().PushBack(QuatKey(0.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    curve.GetKeys().PushBack(QuatKey(1.0f, QuatKeyValue(0.0f, 0.70710677f, 0.0f, 0.70710677f)));
    if (variant == 2)
        curve.GetKeys().PushBack(QuatKey(2.0f, QuatKeyValue(0.0f, 1.0f, 0.0f, 0.0f)));
    curve.InvalidateCache();
}

// Builds the table inside the blob's arena, since the field is a relative pointer and not an
// owner. If the table cannot be allocated, the field is left untouched.
void FillValueLayoutTableSample(RelativePointer<ValueLayoutTable>& field, BlobAllocator& allocator,
                                int variant) {
    if (variant == 0)
        return;
    void* memory = allocator.Allocate(sizeof(ValueLayoutTable), 4);
    if (memory == nullptr)
        return;
    ValueLayoutTable* table = new (memory) ValueLayoutTable();
    table->entries = RelativeArray<ValueLayoutEntry>();
    // The field is set before the entries are made, so if their allocation fails it still points
    // to a constructed table.
    field.Set(table);
    const uint32_t n = variant == 1 ? 1 : 3;
    ValueLayoutEntry* entries =
        ResizeRelativeIntRecordArray(table->entries.data, table->entries.count, allocator, false, n);
    if (entries == nullptr)
        return;
    // With n = 3 the entries are {0x1234, 0, 0, 0}, {0x1235, 7, 0, 1} and {0x1236, 14, 3, 2}; only
    // the third has a nonzero third value. Variant 1 stops after the first.
    for (uint32_t i = 0; i < n; ++i)
        entries[i] = ValueLayoutEntry{0x1234u + i, 7u * i, i == 2 ? 3u : 0u, i};
}

// The allocator must be the arena that holds the blob, because the data is linked through relative
// pointers. Each array is written only if its resize gave memory, so a failed allocation leaves
// out that array and the rest is still filled.
void FillMotionBlobSample(ClipMotionBlob& blob, BlobAllocator& allocator, int variant) {
    if (variant == 0)
        return;
    blob.vector = Float4(1.0f, 0.0f, 0.0f, 1.0f);
    blob.values[2] = 0.5f;
    blob.indexTable.elements[0] = 3;
    blob.flags[0] = true;
    void* memory = allocator.Allocate(sizeof(ClipCurveData), 4);
    if (memory == nullptr)
        return;
    // Arena memory is raw, so the record is constructed in place before anything is set in it.
    ClipCurveData* data = new (memory) ClipCurveData();
    blob.curveData.Set(data);
    data->wordGroup.curveCount = 1;
    if (uint32_t* words = ResizeRelativeArray(data->wordGroup.words.data, data->wordGroup.words.count,
                                              allocator, false, 2)) {
        words[0] = 0xDEADBEEFu;
        words[1] = 5;
    }
    data->sampleGroup.value = -3;
    // Variant 1 has a sample group with a rate but no curves and no samples; variant 2 has two
    // curves and three samples.
    data->sampleGroup.curveCount = variant == 2 ? 2 : 0;
    data->sampleGroup.sampleRate = 30.0f;
    data->sampleGroup.floatValue = 0.125f;
    if (variant == 2) {
        if (float* samples = ResizeRelativeArray(data->sampleGroup.samples.data,
                                                 data->sampleGroup.samples.count, allocator, false, 3)) {
            samples[0] = 0.0f;
            samples[1] = 0.5f;
            samples[2] = 1.0f;
        }
        if (uint32_t* ids = ResizeRelativeArray(blob.idList.data, blob.idList.count, allocator, false, 2)) {
            ids[0] = 11;
            ids[1] = 12;
        }
        if (FloatPair* ranges =
                ResizeRelativeArray(blob.rangeList.data, blob.rangeList.count, allocator, false, 1))
            ranges[0] = FloatPair{0.0f, 2.0f};
    }
    FillValueLayoutTableSample(data->layout, allocator, variant);
}

void FillKeyframeClipSample(BaseObject* object, int variant) {
    KeyframeClip* clip = static_cast<KeyframeClip*>(object);
    // A write gives the clip its blob; the sample's content goes into that one.
    {
        // The written bytes are thrown away with this block; only the effect on the clip matters.
        // It runs before the variant check, so variant 0 gets its blob as well.
        BufferedWriter writer;
        writer.OpenMemory();
        NativeWritePass pass(writer);
        clip->VisitFields(pass);
    }
    if (variant == 0)
        return;
    clip->SetName(variant == 1 ? "walk" : "run and jump");
    clip->SetSampleRate(variant == 1 ? 30.0f : 24.0f);
    clip->SetWrapMode(2);
    clip->SetKind(kClipKindPlayable);
    clip->SetBounds(CenterExtentBounds(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.5f, 1.0f, 0.5f)));

    RotationCurveEntry rotation;
    rotation.path = "hips";
    FillQuatCurveSample(rotation.curve, variant);
    clip->RotationCurves().push_back(rotation);
    VectorCurveEntry position;
    position.path = "hips/spine";
    FillVec3CurveSample(position.curve, variant);
    clip->PositionCurves().push_back(position);
    if (variant == 2) {
        VectorCurveEntry scale;
        scale.path = "";
        // Passing 1 here gives the scale curve the same keys as the position curve, but leaves its
        // wrap mode at the default.
        FillVec3CurveSample(scale.curve, 1);
        clip->ScaleCurves().push_back(scale);
    }
    FloatCurveEntry value;
    value.path = "hips";
    value.attribute = "m_Intensity";
    value.classId = 8;
    // Variant 1 has script id 0, variant 2 refers to object 16.
    value.script = ObjectRef::FromId(variant == 1 ? 0 : 16);
    FillFloatCurveSample(value.curve, variant);
    clip->FloatCurves().push_back(value);

    // Events are added in time order, 0.25 and then 1.75. The second one sets an object reference
    // and leaves its string and number parameters at their defaults.
    ClipEvent step;
    step.time = 0.25f;
    step.functionName = "Step";
    step.stringParameter = variant == 1 ? "" : "left";
    step.floatParameter = 1.5f;
    step.intParameter = -7;
    clip->Events().push_back(step);
    if (variant == 2) {
        ClipEvent land;
        land.time = 1.75f;
        land.functionName = "Land";
        land.objectParameter = ObjectRef::FromId(18);
        clip->Events().push_back(land);
        clip->SetRotationsStoredCompressed(true);
    }
    if (ClipMotionBlob* blob = clip->MotionBlob())
        FillMotionBlobSample(*blob, clip->Arena(), variant);
    // These sizes are fixed numbers, not measured from the arena, so they do not follow changes to
    // the content above.
    clip->SetBlobByteSize(variant == 1 ? 1800 : 2048);
}

void FillRigAssetSample(BaseObject* object, int variant) {
    RigAsset* rig = static_cast<RigAsset*>(object);
    // A write gives the rig its default blob; the sample's content goes into that one.
    {
        // Root() and the Resolve() calls below are used without null checks, so they depend on
        // this pass having built the default blob.
        BufferedWriter writer;
        writer.OpenMemory();
        NativeWritePass pass(writer);
        rig->VisitFields(pass);
    }
    if (variant == 0)
        return;
    rig->SetName(variant == 1 ? "biped" : "a biped with hands");
    RigData& root = *rig->Root();
    BlobArena& arena = rig->Arena();
    JointHierarchy& skeleton = *root.skeleton.Resolve();
    const uint32_t joints = variant == 1 ? 2 : 3;
    // Links and path ids are parallel arrays sharing one jointCount, so both must be resized to
    // the same number. The first value of each link is the index of the joint before it: three
    // joints give -1, 0, 1, a single chain starting at joint 0.
    if (JointLink* links = ResizeRelativeArray(skeleton.links, skeleton.jointCount, arena, false, joints)) {
        for (uint32_t i = 0; i < joints; ++i)
            links[i] = JointLink{static_cast<int32_t>(i) - 1, i == 0 ? 0 : -1};
    }
    if (uint32_t* ids = ResizeRelativeArray(skeleton.pathIds, skeleton.jointCount, arena, false, joints)) {
        // Ids 100, 101 and so on are the keys used again for the name table at the end; change
        // both together.
        for (uint32_t i = 0; i < joints; ++i)
            ids[i] = 100 + i;
    }
    if (JointAxes* axes =
            ResizeRelativeArray(skeleton.axes.data, skeleton.axes.count, arena, false, 1, "axes", 16))
        new (axes) JointAxes();
    RigPose& pose = *root.defaultPose.Resolve();
    // The pose needs one transform for each skeleton joint, so it takes the same count. Placement
    // new gives each one its default value.
    if (TransformTRS* transforms = ResizeRelativeArray(pose.transforms.data, pose.transforms.count, arena,
                                                       false, joints, "pose", 16)) {
        for (uint32_t i = 0; i < joints; ++i)
            new (&transforms[i]) TransformTRS();
    }
    HumanoidMap& map = *root.humanoidMap.Resolve();
    map.bodyBoneJoints[0] = 0;
    map.humanScale = 1.25f;
    map.flagB = true;
    if (variant == 2) {
        // Joint 2 exists only in variant 2, where the skeleton has three joints, so this index
        // must stay inside this branch.
        map.firstHand.Resolve()->boneJoints[0] = 2;
        if (RigHandle* handle =
                ResizeRelativeArray(map.handles.data, map.handles.count, arena, false, 1, "handle", 16))
            new (handle) RigHandle();
        if (RigCollider* collider =
                ResizeRelativeArray(map.colliders.data, map.colliders.count, arena, false, 1, "collider", 16))
            new (collider) RigCollider();
    }
    root.rootJointIndex = 0;
    // Variant 2 maps both 101 and 102 to "spine", so two ids share a name.
    for (uint32_t i = 0; i < joints; ++i)
        rig->GetIdNameTable().Insert(static_cast<int32_t>(100 + i), i == 0 ? "hips" : "spine");
}

void FillControllerAssetSample(BaseObject* object, int variant) {
    ControllerAsset* asset = static_cast<ControllerAsset*>(object);
    // A write gives the asset its root; the sample's content goes into that one.
    {
        // As with the rig, this pass must come first: the code below writes through GetData()
        // without a null check.
        BufferedWriter writer;
        writer.OpenMemory();
        NativeWritePass pass(writer);
        asset->VisitFields(pass);
    }
    if (variant == 0)
        return;
    asset->SetName("hero controller");
    asset->SetBlobSize(2048);
    *asset->GetData() = ControllerData{};
    // The root was just reset to an empty ControllerData, so the shared test content is built from
    // a known state and not on top of what the write pass left. The variant is only compared with
    // 0, so variants 1 and 2 give the same controller.
    controller_test::FillFullController(asset->Arena(), asset->GetData());
    asset->ClipReferences() = {0, 0};
    // Names are stored by number, here 200 to 202, in the asset's table.
    asset->NameTable().Insert(200, "Idle");
    asset->NameTable().Insert(201, "Walk");
    asset->NameTable().Insert(202, "Speed");
}
