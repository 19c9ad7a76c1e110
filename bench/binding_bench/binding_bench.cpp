// The clip player's apply step over bound records: ClipPlayerComponent::ApplyCurves on a player
// whose root has 64 transforms three levels deep below it (4, then 3 under each, then 4 under
// each of those) and a component with 8 float fields, animated by two clips that cross-fade on
// one layer. Each clip has a rotation and a position curve of 60 keys for every transform and a
// float curve of 60 keys for every field: 136 bound records, each blended from two playbacks with
// one weight computation for all of them (every record has the same mask), the masks staying
// valid from frame to frame. Against, in the same run and over the same frames, a loop that binds
// every curve of both playbacks again by path (BindOneCurve: FindChildByPath, the component lookup
// and attribute resolution) before it samples and blends into the targets as the apply step does.
// Both start from one state (fixed seed); one frame of each is checked against the other, every
// target rewritten, before any figure is printed. The figure is nanoseconds per bound record per
// apply. Run by hand: scripts/bench binding_bench.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "animation/keyframe/binding_key.h"
#include "animation/keyframe/clip_layer_weights.h"
#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/curve_binding.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/type_tree_cache.h"
#include "bench/bench_support/bench_random.h"
#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/entities/enableable_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/math/quaternion.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_type_names.h"
#include "core/serialization/field_visitors.h"
#include "services/frame_clock/frame_clock.h"

// Eight animated floats, in its type tree only (the binary passes visit the enableable part).
class BenchFields : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(BenchFields, EnableableComponent, 150)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    static constexpr int kCount = 8;
    BenchFields(MemCategory category, int32_t creationMode) : EnableableComponent(category, creationMode) {}

    float values[kCount] = {};
};

LODESTAR_IMPLEMENT_CLASS(BenchFields, "BenchFields", kClassConcrete, nullptr, nullptr)

namespace {

// MakeClip binds its float curves by these same strings, so a name changed here changes on both
// sides.
const char* const kFieldNames[BenchFields::kCount] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};

} // namespace

// Lists each float with its name, type, address and size, so that an attribute name can be
// resolved to one element of values.
void BenchFields::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        for (int i = 0; i < kCount; ++i)
            VisitSchemaLeaf(pass, kFieldNames[i], kTypeNameFloat, &values[i], 4);
    });
}
// This and the four passes after it leave values out: reading, writing or remapping the component
// does not touch the floats.
void BenchFields::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void BenchFields::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void BenchFields::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
}
void BenchFields::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void BenchFields::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
}

namespace {

constexpr int kLevelOne = 4;
constexpr int kLevelTwo = 3;   // under each of level one
constexpr int kLevelThree = 4; // under each of level two
// 4 x (1 + 3 x (1 + 4)) = 64: each node counts itself and what is below it.
constexpr int kTransforms = kLevelOne * (1 + kLevelTwo * (1 + kLevelThree));
constexpr int kKeys = 60;
// The last of 60 keys lies at 59 / 30, about 1.97 s. A run of 200 frames at 1/60 s covers 3.33 s,
// so playback wraps within it.
constexpr float kKeyStep = 1.0f / 30.0f;
constexpr int kRecords = 2 * kTransforms + BenchFields::kCount;
constexpr int kFramesPerRun = 200;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kTargetNs = 60.0;
constexpr double kTargetSpeedUp = 5.0;
// Absolute, for float fields near 10 too, where neighbouring floats are already about 1e-6 apart.
constexpr float kTolerance = 1e-5f;

static_assert(kTransforms == 64, "64 animated transforms");

// One sequence feeds all keys of both clips, so an extra draw anywhere changes everything made
// after it.
BenchRandom gRandom(20240917u);

// The cast is unchecked: typeId must be that of T.
template <class T> T* New(TypeId typeId) {
    return static_cast<T*>(CreateObjectOfClass(typeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
}

// A null parent makes a root. The entity is activated last, once it has its transform and its
// place in the hierarchy. The name matters, as it becomes one segment of the curve paths.
SceneEntity* NewNode(const std::string& name, TransformComponent* parent) {
    auto* entity = New<SceneEntity>(SceneEntity::kTypeId);
    entity->SetName(name.c_str());
    auto* transform = New<TransformComponent>(TransformComponent::kTypeId);
    entity->AddComponent(transform);
    if (parent != nullptr)
        transform->SetParent(parent);
    entity->SetActive(true);
    return entity;
}

// The paths of the animated transforms below the root: "a1", "a1/b2", "a1/b2/c3", ...
std::vector<std::string> BuildHierarchy(TransformComponent* root) {
    // Depth first, each parent before its children: "a0", "a0/b0", "a0/b0/c0" and so on, 16 paths
    // for each node of level one. The root has no path here. MakeClip adds curves in this order.
    std::vector<std::string> paths;
    for (int a = 0; a < kLevelOne; ++a) {
        const std::string pa = "a" + std::to_string(a);
        auto* ta =
            static_cast<TransformComponent*>(NewNode(pa, root)->QueryComponent(TransformComponent::kTypeId));
        paths.push_back(pa);
        for (int b = 0; b < kLevelTwo; ++b) {
            const std::string nb = "b" + std::to_string(b);
            auto* tb = static_cast<TransformComponent*>(
                NewNode(nb, ta)->QueryComponent(TransformComponent::kTypeId));
            paths.push_back(pa + "/" + nb);
            for (int c = 0; c < kLevelThree; ++c) {
                const std::string nc = "c" + std::to_string(c);
                NewNode(nc, tb);
                paths.push_back(pa + "/" + nb + "/" + nc);
            }
        }
    }
    return paths;
}

Float4 RandomRotation() {
    const float angle = 6.2831853f * gRandom.Next();
    Vector3 axis(gRandom.Next() - 0.5f, gRandom.Next() - 0.5f, gRandom.Next() - 0.5f);
    // The small addend keeps a zero axis from dividing by zero. Dividing the sine by the length
    // below normalises the axis and scales it in one step.
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) + 1e-6f;
    const float s = std::sin(angle * 0.5f) / length;
    return Float4(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Both clips get the same paths and fields and differ only in their keys. That is what makes them
// share every record, as CheckBindings demands.
KeyframeClip* MakeClip(const char* name, const std::vector<std::string>& paths) {
    auto* clip = New<KeyframeClip>(KeyframeClip::kTypeId);
    clip->SetName(name);
    clip->SetWrapMode(kPlaybackWrapRepeat);
    for (const std::string& path : paths) {
        // The reference stays valid through the key loop because each list grows just once per
        // path, before its keys are added.
        clip->RotationCurves().emplace_back();
        RotationCurveEntry& rotation = clip->RotationCurves().back();
        rotation.path = path.c_str();
        clip->PositionCurves().emplace_back();
        VectorCurveEntry& position = clip->PositionCurves().back();
        position.path = path.c_str();
        for (int k = 0; k < kKeys; ++k) {
            const Float4 q = RandomRotation();
            rotation.curve.GetKeys().PushBack(QuatKey(k * kKeyStep, QuatKeyValue(q)));
            position.curve.GetKeys().PushBack(
                Vec3Key(k * kKeyStep, Vector3(gRandom.Next(), gRandom.Next(), gRandom.Next())));
        }
    }
    for (int i = 0; i < BenchFields::kCount; ++i) {
        FloatKeyCurve curve;
        for (int k = 0; k < kKeys; ++k)
            curve.GetKeys().PushBack(FloatKey(k * kKeyStep, 10.0f * gRandom.Next()));
        clip->SetCurveByProperty("", BenchFields::kTypeId, ObjectRef(), kFieldNames[i], &curve);
    }
    // Runs after the last key is in. Random keys can fall in opposite hemispheres, where q and -q
    // are one rotation but interpolate along different arcs.
    clip->AlignRotationSigns();
    clip->InvalidateTimeRange();
    return clip;
}

// Plain pointers into the object runtime and the player; the struct owns none of them.
struct Scene {
    TransformComponent* root;
    BenchFields* fields;
    ClipPlayerComponent* player;
    ClipPlayback* walk;
    ClipPlayback* run;
};

// The frame's pose: times and the cross-fade weights (never 0, so the taking-part set holds).
void PoseFrame(Scene& scene, int frame) {
    // Depends on the frame number alone, so any frame can be posed again and separate loops can
    // run the same ones. The fade climbs from 0.05 to 0.941 over 100 frames, then drops back. The
    // two weights add up to 1, and the factor 1.3 keeps the clips at different places between
    // their keys.
    const double t = frame * kFrame;
    const float fade = 0.05f + 0.9f * static_cast<float>(frame % 100) / 100.0f;
    scene.walk->SetTime(t);
    scene.run->SetTime(t * 1.3);
    scene.walk->SetWeight(1.0f - fade);
    scene.run->SetWeight(fade);
}

// --- The baseline: every curve bound again by path, then sampled and blended in place --------

struct Rebinder {
    TypeTreeCache* cache;
    std::vector<float*> rotations; // the rotation targets, normalised after the last playback
};

// Every kind other than rotation and float counts as three values.
int ValueCount(int32_t kind) {
    return kind == kBindingRotation ? 4 : (kind == kBindingFloat ? 1 : 3);
}

// Adds one weighted sample to what the target holds. On the first playback the target is not read,
// so values left from an earlier frame, or by Poison, cannot leak into the sum.
void Accumulate(uintptr_t target, int32_t kind, const Float4& sample, float weight, bool first) {
    float* out = reinterpret_cast<float*>(target);
    const int n = ValueCount(kind);
    Float4 sum;
    for (int i = 0; i < n && !first; ++i)
        (&sum.x)[i] = out[i];
    // q and -q are the same rotation, but at weights of 0.5 each they would cancel to zero.
    // Turning the sample to the side of the running sum avoids that.
    const bool flip = kind == kBindingRotation && Float4Dot(sum, sample) < 0.0f;
    sum = sum + Float4Scale(flip ? -sample : sample, weight);
    for (int i = 0; i < n; ++i)
        out[i] = (&sum.x)[i];
}

// These overloads let the one generic lambda below take all three curve types. Unused lanes are
// zero, and Accumulate writes back only as many as the kind has.
Float4 AsFloat4(const Float4& q) {
    return q;
}
Float4 AsFloat4(const Vector3& v) {
    return Float4(v.x, v.y, v.z, 0.0f);
}
Float4 AsFloat4(float f) {
    return Float4(f, 0.0f, 0.0f, 0.0f);
}

__attribute__((noinline)) void RebindAndBlend(Rebinder& rebinder, Scene& scene) {
    ClipPlayback* playbacks[2] = {scene.walk, scene.run};
    float weights[2];
    // 3u has bits 0 and 1 set: both playbacks take part.
    NormalizeLayerWeights(playbacks, 2, weights, 3u);
    rebinder.rotations.clear();
    for (int p = 0; p < 2; ++p) {
        const float time = playbacks[p]->GetLocalTime();
        ForEachClipCurveKey(*playbacks[p]->GetClip(), [&](BindingKey key, uint32_t& cachedHash, auto& curve) {
            key.hash = CachedBindingHash(cachedHash, key.path, key.attribute, key.classId);
            BoundCurveRecord record;
            // A curve that does not bind is skipped here without a message. Its target then keeps
            // the poison, and CheckOneFrame stops on it.
            if (!BindOneCurve(*rebinder.cache, key, record, *scene.root))
                return;
            Accumulate(record.target, record.kind, AsFloat4(curve.SampleClamped(time)), weights[p], p == 0);
            // Noted on the first playback only, so each rotation is normalised once. This relies
            // on both clips animating the same transforms.
            if (p == 0 && record.kind == kBindingRotation)
                rebinder.rotations.push_back(reinterpret_cast<float*>(record.target));
        });
    }
    // Has to wait for both playbacks, since normalising in between would change the second one's
    // share. A weighted sum of unit quaternions is usually short: two at right angles, half each,
    // have length 0.707.
    for (float* q : rebinder.rotations) {
        const Float4 unit = QuaternionNormalizeSafe(Float4(q[0], q[1], q[2], q[3]));
        q[0] = unit.x;
        q[1] = unit.y;
        q[2] = unit.z;
        q[3] = unit.w;
    }
    // The loop above wrote through raw pointers, so the component and the transforms are told
    // afterwards. Leaving this out would make the baseline look cheaper than it is.
    scene.fields->PostLoad(0);
    for (TransformComponent* transform : scene.player->NotifiedTransforms())
        transform->NotifyChangedMask(scene.player->GetTransformChangeMask());
}

// --- Checks ------------------------------------------------------------------------------------

std::vector<float> Snapshot(ClipPlayerComponent& player) {
    // Flattens the targets in record order, so two snapshots compare index by index: 64 x 4 + 64 x
    // 3 + 8 = 456 values.
    std::vector<float> values;
    for (const BoundCurveRecord& record : player.BoundRecords()) {
        const float* v = reinterpret_cast<const float*>(record.target);
        values.insert(values.end(), v, v + ValueCount(record.kind));
    }
    return values;
}

// Overwrites every target with 1e9, far beyond any key value, so that one left unwritten shows up.
void Poison(ClipPlayerComponent& player) {
    for (const BoundCurveRecord& record : player.BoundRecords()) {
        float* v = reinterpret_cast<float*>(record.target);
        for (int i = 0; i < ValueCount(record.kind); ++i)
            v[i] = 1e9f;
    }
}

// Checks that the setup is the one the figures describe. Only the four transforms of level one are
// notified, though all 64 are written. main calls this again after the timed loop, so a mask that
// changed on the way is caught.
void CheckBindings(ClipPlayerComponent& player) {
    RequireCorrect(player.BoundRecords().size() == static_cast<size_t>(kRecords),
                   "%u records are bound, %d should be", unsigned(player.BoundRecords().size()), kRecords);
    RequireCorrect(player.GetActiveCount() == 2, "%u playbacks are active, 2 should be",
                   unsigned(player.GetActiveCount()));
    RequireCorrect(player.NotifiedTransforms().size() == static_cast<size_t>(kLevelOne),
                   "%u transforms are notified, %d should be", unsigned(player.NotifiedTransforms().size()),
                   kLevelOne);
    for (const BoundCurveRecord& record : player.BoundRecords())
        RequireCorrect(record.mask == 3u, "a record has mask %#x, both playbacks should be in it",
                       record.mask);
}

// One frame of each from the same state: every target rewritten, and the same values.
void CheckOneFrame(Scene& scene, Rebinder& rebinder, int frame) {
    PoseFrame(scene, frame);
    Poison(*scene.player);
    scene.player->ApplyCurves();
    const std::vector<float> fast = Snapshot(*scene.player);
    // Poisoned a second time: otherwise the re-binding loop could pass on the values the apply
    // step left behind.
    Poison(*scene.player);
    RebindAndBlend(rebinder, scene);
    const std::vector<float> rebound = Snapshot(*scene.player);
    // The bound of 1e8 is needed besides the difference: if neither side wrote a target, both
    // would read 1e9 and agree perfectly.
    for (size_t i = 0; i < fast.size(); ++i)
        RequireCorrect(std::fabs(fast[i] - rebound[i]) <= kTolerance && std::fabs(fast[i]) < 1e8f,
                       "frame %d, value %u: the apply step wrote %g, re-binding %g", frame, unsigned(i),
                       double(fast[i]), double(rebound[i]));
    // A rotation is a unit quaternion, a blend of two of the clip's.
    for (const BoundCurveRecord& record : scene.player->BoundRecords()) {
        if (record.kind != kBindingRotation)
            continue;
        // The targets now hold the re-binding loop's output, already shown to match the apply
        // step's within the tolerance.
        const float* q = reinterpret_cast<const float*>(record.target);
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        RequireCorrect(std::fabs(length - 1.0f) < 1e-4f, "frame %d: a rotation of length %g", frame,
                       double(length));
    }
}

// Where the time goes: the same samples taken, nothing blended or written.
__attribute__((noinline)) float SampleOnly(Scene& scene) {
    // The samples are summed and returned so that the compiler cannot drop the work.
    float sink = 0.0f;
    for (ClipPlayback* playback : {scene.walk, scene.run}) {
        // Runs parallel to the bound records: entry k is this playback's curve for record k, and
        // the record's kind tells its type. No null test is needed, as CheckBindings has found
        // both playbacks in every record.
        void* const* map = playback->CurveMap();
        const float time = playback->GetLocalTime();
        const CoreVector<BoundCurveRecord>& records = scene.player->BoundRecords();
        for (size_t k = 0; k < records.size(); ++k) {
            if (records[k].kind == kBindingRotation)
                sink += static_cast<QuatKeyCurve*>(map[k])->SampleClamped(time).w;
            else if (records[k].kind == kBindingPosition)
                sink += static_cast<Vec3KeyCurve*>(map[k])->SampleClamped(time).x;
            else
                sink += static_cast<FloatKeyCurve*>(map[k])->SampleClamped(time);
        }
    }
    return sink;
}

void RunSampleFrames(Scene& scene, int& frame, float& sink) {
    // The counter belongs to the caller and goes on from run to run, so the warm-up and three
    // timed runs together pose frames 1 to 800.
    for (int i = 0; i < kFramesPerRun; ++i) {
        PoseFrame(scene, ++frame);
        sink += SampleOnly(scene);
    }
}

__attribute__((noinline)) void RunApplyFrames(Scene& scene, int& frame) {
    for (int i = 0; i < kFramesPerRun; ++i) {
        PoseFrame(scene, ++frame);
        scene.player->ApplyCurves();
    }
}

void RunRebindFrames(Scene& scene, Rebinder& rebinder, int& frame) {
    for (int i = 0; i < kFramesPerRun; ++i) {
        PoseFrame(scene, ++frame);
        RebindAndBlend(rebinder, scene);
    }
}

double NanosecondsPerRecord(double seconds) {
    // A run applies 200 x 136 = 27200 records, so 1 ms comes to about 36.8 ns each.
    return seconds * 1e9 / (static_cast<double>(kFramesPerRun) * kRecords);
}

} // namespace

int main() {
    // The class is set up by hand before the runtime starts, and so before the first BenchFields
    // is created.
    BenchFields::InitBenchFieldsClass();
    StartObjectRuntime();
    SetWorldRunning(true);
    FrameClock::Instance().SetTime(0.0);

    SceneEntity* rootEntity = NewNode("root", nullptr);
    Scene scene{};
    scene.root = static_cast<TransformComponent*>(rootEntity->QueryComponent(TransformComponent::kTypeId));
    scene.fields = New<BenchFields>(BenchFields::kTypeId);
    rootEntity->AddComponent(scene.fields);
    // Built before the first apply, so every path in the clips has its transform by the time
    // curves are bound.
    const std::vector<std::string> paths = BuildHierarchy(scene.root);
    KeyframeClip* walk = MakeClip("walk", paths);
    KeyframeClip* run = MakeClip("run", paths);
    scene.player = New<ClipPlayerComponent>(ClipPlayerComponent::kTypeId);
    scene.player->Clips().push_back(ObjectRef(walk));
    scene.player->Clips().push_back(ObjectRef(run));
    rootEntity->AddComponent(scene.player);
    scene.walk = scene.player->FindPlayback("walk");
    scene.run = scene.player->FindPlayback("run");
    RequireCorrect(scene.walk != nullptr && scene.run != nullptr,
                   "the player has no playbacks for its clips");
    scene.walk->SetEnabled(true);
    scene.run->SetEnabled(true);
    // Both playbacks are enabled and have a weight above 0 before the first apply, so both enter
    // the masks. Binding is paid for in that call, outside the timed runs.
    PoseFrame(scene, 0);
    scene.player->ApplyCurves(); // binds
    CheckBindings(*scene.player);

    Rebinder rebinder{&TypeTreeCache::Instance(), {}};
    // Room for all 64 rotations up front, so that the baseline does not allocate for this list
    // while it is timed.
    rebinder.rotations.reserve(kTransforms);
    CheckOneFrame(scene, rebinder, 37);

    int applyFrame = 0;
    const double apply = NanosecondsPerRecord(BestOfThree([&] { RunApplyFrames(scene, applyFrame); }));
    CheckBindings(*scene.player); // the masks held over every frame
    int rebindFrame = 0;
    const double rebind =
        NanosecondsPerRecord(BestOfThree([&] { RunRebindFrames(scene, rebinder, rebindFrame); }));
    // Equal counters, 800 each, mean equal poses, since PoseFrame depends on nothing else.
    RequireCorrect(applyFrame == rebindFrame, "the two loops ran different frames");
    // Checks the last frame as well, so an error that builds up over many frames is found before
    // anything is printed.
    CheckOneFrame(scene, rebinder, applyFrame);
    int sampleFrame = 0;
    float sink = 0.0f;
    const double sampling =
        NanosecondsPerRecord(BestOfThree([&] { RunSampleFrames(scene, sampleFrame, sink); }));
    // Uses the sum, which keeps the sampling alive, and stops if any sample was NaN or infinite.
    RequireCorrect(std::isfinite(sink), "the samples are not finite");

    std::printf(
        "binding_bench: %d transforms three levels deep, %d float fields, %d records, 2 clips of %d-key "
        "curves cross-fading on one layer, %d frames per run, best of 3 after a warm-up\n",
        kTransforms, BenchFields::kCount, kRecords, kKeys, kFramesPerRun);
    // Met only at 60 ns or less and at least five times the speed of re-binding.
    ReportAgainstAnchor("ApplyCurves, per bound record", apply, "re-binding", rebind, kTargetNs,
                        kTargetSpeedUp);
    std::printf("%-34s %7.2f ns   (the same frames: both curves of each record sampled, nothing blended)\n",
                "  of which sampling", sampling);
    StopObjectRuntime();
    return 0;
}
