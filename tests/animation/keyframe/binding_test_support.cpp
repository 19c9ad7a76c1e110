/*
 * Supplies the components, clips and lookups the binding tests share. A test can build nodes, add
 * a probe or a lamp, fill clips with keyed curves, then call BoundPlayer and find the outcome by
 * target address through RecordAt and CurveOf. Curves belong in the clips before BoundPlayer binds
 * them. Both components count their mode 0 post-loads, so a test can tell how often an object was
 * notified.
 */
#include "tests/animation/keyframe/binding_test_support.h"

#include "core/entities/transform_component.h"
#include "core/serialization/field_visitors.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_type.h"
#include "services/serialization/transfer_flags.h"

LODESTAR_IMPLEMENT_CLASS(FieldsProbe, "FieldsProbe", kClassConcrete, nullptr, nullptr)
LODESTAR_IMPLEMENT_CLASS(CountingScriptComponent, "CountingScriptComponent", kClassConcrete, nullptr, nullptr)

namespace {

// The class is entered before the first test builds the class tables.
class FieldsProbeClass : public testing::Environment {
public:
    void SetUp() override {
        FieldsProbe::InitFieldsProbeClass();
        CountingScriptComponent::InitCountingScriptComponentClass();
    }
};

// Registered while globals are initialised, so the test program's main needs no knowledge of it.
// googletest takes ownership of the environment and deletes it, so nothing here may free it.
const testing::Environment* const gFieldsProbeClass = testing::AddGlobalTestEnvironment(new FieldsProbeClass);

// Gives each component its own slope, so swapped components show: t = 2 makes (2, 4, 6). At t = 0
// all three are 0 and can't be told apart.
Vector3 Rising(float t) {
    return Vector3(t, 2.0f * t, 3.0f * t);
}

// Appends one curve with its keys in the order given; nothing sorts them, so times should be
// passed rising. It sees just the list, so the caller has to invalidate the clip's time range
// afterwards.
void AddVectorCurve(VectorCurveList& list, const char* path, std::initializer_list<float> times) {
    list.emplace_back();
    list.back().path = path;
    for (float t : times)
        list.back().curve.GetKeys().PushBack(Vec3Key(t, Rising(t)));
}

} // namespace

void FieldsProbe::PostLoad(int32_t mode) {
    if (mode == 0)
        ++writeNotices;
    else
        ++otherPostLoads;
    EnableableComponent::PostLoad(mode);
}

// Describes the base part first and then the probe's own fields, each by name, type and address.
// The attribute tests look fields up by these names, so renaming one here changes what binds.
void FieldsProbe::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, "level", kTypeNameFloat, &level, 4);
        VisitSchemaLeaf(pass, "lit", kTypeNameBool, &lit, 1);
        VisitSchemaLeaf(pass, "toggle", kTypeNameByte, &toggle, 1, kFieldFlagAnimatableToggle);
        VisitSchemaLeaf(pass, "plain", kTypeNameByte, &plain, 1);
        // After the base part, level takes 4 bytes and the three single-byte fields one each, 7 in
        // all, so the pass is aligned before the 4-byte count.
        pass.Align();
        VisitSchemaLeaf(pass, "count", kTypeNameIntA, &count, 4);
        // The vector is opened as a field of its own and its components are visited inside it,
        // which is why "offset.y" can bind while "offset" can't. BeginField and EndField must stay
        // paired.
        pass.BeginField("offset", kTypeNameVector3, &offset, 0);
        VisitVector3(pass, offset);
        pass.EndField();
    });
}

// This pass and the ones below skip the probe's own fields, so level, lit and the rest are not
// read, written or remapped with the object; tests set them directly.
void FieldsProbe::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void FieldsProbe::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void FieldsProbe::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
}
void FieldsProbe::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void FieldsProbe::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
}

void CountingScriptComponent::PostLoad(int32_t mode) {
    if (mode == 0)
        ++writeNotices;
    ScriptComponent::PostLoad(mode);
}

CountingScriptComponent* BindingTest::AddLamp(SceneEntity* entity) {
    // The script class outlives a single test, so it is declared only when an earlier call has not
    // done so already.
    if (!ScriptType::Find("Game", "Lamp")) {
        // The instance has 8 bytes: glow fills 0 to 3, lit is byte 4 and blink byte 5. beyond
        // starts at 8, just past the end, which gives tests a declared field with no room in the
        // instance.
        const ScriptType lamp = DeclareScriptClass("Game", "Lamp", 8,
                                                   {ScriptFloatField("glow", 0), ScriptBoolField("lit", 4),
                                                    ScriptByteField("blink", 5, kFieldFlagAnimatableToggle),
                                                    ScriptFloatField("beyond", 8)});
        EXPECT_TRUE(lamp);
    }
    auto* lamp = static_cast<CountingScriptComponent*>(NewObject(CountingScriptComponent::kTypeId));
    lamp->SetScript(NewScriptCode("Game", "Lamp"));
    entity->AddComponent(lamp);
    // LampField needs the instance's data, so its absence is reported here and not at a later use.
    EXPECT_TRUE(lamp->HasInstance());
    // Drops whatever the setup above has counted, so a test sees just its own notices.
    lamp->writeNotices = 0;
    return lamp;
}

// The offset is not checked against the instance size. Offset 8 yields the address one past the
// lamp's data, fit for comparing but not for reading or writing.
void* BindingTest::LampField(ScriptComponent& lamp, int32_t byteOffset) {
    return static_cast<uint8_t*>(ScriptObjectInstanceData(lamp.GetInstance())) + byteOffset;
}

SceneEntity* BindingTest::NewNode(const char* name, SceneEntity* parent) {
    SceneEntity* entity = NewEntity(name);
    auto* transform = AddComponent<TransformComponent>(entity);
    if (parent != nullptr) {
        // The parent must already have a transform, as nodes made by this function do. A refused
        // parent is reported, but the entity is still returned.
        EXPECT_TRUE(transform->SetParent(parent->GetTransform()));
    }
    return entity;
}

KeyframeClip* BindingTest::NewClip(const char* name) {
    auto* clip = static_cast<KeyframeClip*>(NewObject(KeyframeClip::kTypeId));
    clip->SetName(name);
    return clip;
}

FieldsProbe* BindingTest::AddProbe(SceneEntity* entity) {
    return AddComponent<FieldsProbe>(entity);
}

void BindingTest::AddRotationCurve(KeyframeClip& clip, const char* path, std::initializer_list<float> times) {
    clip.RotationCurves().emplace_back();
    clip.RotationCurves().back().path = path;
    // A quaternion holds half the angle: t = 1 gives z = sin 0.5, about 0.479, and w = cos 0.5,
    // about 0.878. At t = 0 it is the identity.
    for (float t : times) {
        // A turn about z by t radians.
        const QuatKeyValue q(0.0f, 0.0f, std::sin(0.5f * t), std::cos(0.5f * t));
        clip.RotationCurves().back().curve.GetKeys().PushBack(QuatKey(t, q));
    }
    // The keys went straight into the curve, past the clip, so a time range it worked out earlier
    // would not include them.
    clip.InvalidateTimeRange();
}

void BindingTest::AddPositionCurve(KeyframeClip& clip, const char* path, std::initializer_list<float> times) {
    AddVectorCurve(clip.PositionCurves(), path, times);
    clip.InvalidateTimeRange();
}

void BindingTest::AddScaleCurve(KeyframeClip& clip, const char* path, std::initializer_list<float> times) {
    AddVectorCurve(clip.ScaleCurves(), path, times);
    clip.InvalidateTimeRange();
}

void BindingTest::AddFloatCurve(KeyframeClip& clip, const char* path, TypeId classId, const char* attribute,
                                std::initializer_list<float> times, BaseObject* script) {
    clip.FloatCurves().emplace_back();
    FloatCurveEntry& entry = clip.FloatCurves().back();
    entry.path = path;
    entry.classId = classId;
    entry.attribute = attribute;
    entry.script = ObjectRef(script);
    // The value equals the time, so a key at 0.5 holds 0.5 and a sampled result is easy to
    // predict.
    for (float t : times)
        entry.curve.GetKeys().PushBack(FloatKey(t, t));
    clip.InvalidateTimeRange();
}

ClipPlayerComponent* BindingTest::BoundPlayer(SceneEntity* entity,
                                              std::initializer_list<KeyframeClip*> clips) {
    ClipPlayerComponent* player = AddPlayer(entity, clips);
    // Playbacks come before bindings, because the curve maps that CurveOf reads belong to the
    // playbacks.
    player->RebuildPlaybacks();
    player->RebuildBindings();
    return player;
}

ClipPlayback* BindingTest::PlaybackOf(ClipPlayerComponent& player, const char* name) {
    for (ClipPlayback* playback : player.Playbacks()) {
        if (playback->GetName() == name)
            return playback;
    }
    // The failure is recorded without stopping the test, so the caller still receives null and
    // must not dereference it.
    ADD_FAILURE() << "no playback " << name;
    return nullptr;
}

// Answers the first match if several records share a target. The -1 for no match can go straight
// to CurveOf, which turns it into null.
int32_t BindingTest::RecordAt(ClipPlayerComponent& player, const void* target) {
    const CoreVector<BoundCurveRecord>& records = player.BoundRecords();
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].target == reinterpret_cast<uintptr_t>(target))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Null can mean a missing record, a playback without a curve map, or an empty entry in the map.
// The record has no upper check, so it should come from RecordAt on the same player.
const void* BindingTest::CurveOf(ClipPlayback& playback, int32_t record) {
    if (record < 0 || playback.CurveMap() == nullptr)
        return nullptr;
    return playback.CurveMap()[record];
}
