/*
 * Builds two keyframe clips that animate the demo lantern, writes them into one content file, and
 * prints a clip's settings, events and sampled values. Each clip has its own builder, which fills
 * it through shared helpers for settings, curves and events. BuildDemoClips creates the objects
 * and runs the builders; WriteDemoClip saves the result and destroys the clips. The report takes
 * any clip and does not depend on the builders.
 */
#include "app/demo_clip.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "animation/keyframe/curve_wrap_mode.h"
#include "animation/keyframe/keyframe_clip.h"
#include "app/demo_beacon.h"
#include "app/demo_content.h"
#include "app/demo_events.h"
#include "app/demo_lantern.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/log/log_service.h"
#include "services/materials/material.h"

namespace {

// The full angle reached at the middle of the swing; the quaternion is built from half of it.
constexpr float kSwingDegrees = 30.0f;
constexpr float kSampleRate = 30.0f;

// One row of a builder's event table. The three parameters are all copied to the clip event,
// whichever of them the named function uses.
struct DemoEventSpec {
    float time;
    const char* function;
    float floatParameter;
    int32_t intParameter;
    const char* stringParameter;
};

// Appends to the events the clip already has. Times are in seconds on the clip's own time line,
// like the curve keys.
void AddEvents(KeyframeClip& clip, std::initializer_list<DemoEventSpec> events) {
    for (const DemoEventSpec& spec : events) {
        ClipEvent event;
        event.time = spec.time;
        event.functionName = spec.function;
        event.floatParameter = spec.floatParameter;
        event.intParameter = spec.intParameter;
        event.stringParameter = spec.stringParameter;
        clip.InsertEvent(event);
    }
}

// A float curve finds its target by three things: the path of the object, the class on it, and the
// attribute's name. The keys go in before push_back, because that stores a copy of the entry and
// later changes to the local would not reach the clip.
void AddGlowCurve(KeyframeClip& clip, std::initializer_list<FloatKey> keys) {
    FloatCurveEntry glow;
    glow.path = kDemoLanternPath;
    glow.attribute = "glow";
    glow.classId = DemoBeacon::kTypeId;
    for (const FloatKey& key : keys)
        glow.curve.InsertKey(key);
    clip.FloatCurves().push_back(glow);
}

// The red of the lantern material's tint, through the renderer on the lantern.
void AddTintCurve(KeyframeClip& clip, std::initializer_list<FloatKey> keys) {
    // Same path as the glow curve but with the material's class id, which is what tells the two
    // targets apart.
    FloatCurveEntry tint;
    tint.path = kDemoLanternPath;
    tint.attribute = kDemoLanternTintRedAttribute;
    tint.classId = Material::kTypeId;
    for (const FloatKey& key : keys)
        tint.curve.InsertKey(key);
    clip.FloatCurves().push_back(tint);
}

// Sets what both clips share: name, sample rate, wrap mode and a position curve on the lantern.
// Rotation, float curves and events are left to the builder.
void SetUpClip(KeyframeClip& clip, const char* name, int32_t wrapMode,
               std::initializer_list<Vec3Key> positions) {
    clip.SetName(name);
    clip.SetSampleRate(kSampleRate);
    clip.SetWrapMode(wrapMode);
    VectorCurveEntry position;
    position.path = kDemoLanternPath;
    for (const Vec3Key& key : positions)
        position.curve.InsertKey(key);
    clip.PositionCurves().push_back(position);
}

// A two-second loop. Every curve ends on the value it starts with (height 2.5, no rotation, glow
// 0.2, tint 1.0), so the repeat has no jump. A changed first key needs the same change in the last
// one.
void BuildLanternSwing(KeyframeClip& clip) {
    SetUpClip(clip, "Lantern Swing", kPlaybackWrapRepeat,
              {Vec3Key(0.0f, Vector3(0.0f, 2.5f, 0.0f)), Vec3Key(1.0f, Vector3(0.0f, 3.0f, 0.0f)),
               Vec3Key(2.0f, Vector3(0.0f, 2.5f, 0.0f))});

    // A swing about z and back: sin and cos of half the angle.
    const float half = kSwingDegrees * 3.14159265f / 360.0f;
    RotationCurveEntry rotation;
    rotation.path = kDemoLanternPath;
    rotation.curve.InsertKey(QuatKey(0.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    // For 30 degrees the half angle is 15 degrees, or 0.262 radians, so this key is about (0, 0,
    // 0.259, 0.966). The keys at 0 and 2 s are the identity rotation.
    rotation.curve.InsertKey(QuatKey(1.0f, QuatKeyValue(0.0f, 0.0f, std::sin(half), std::cos(half))));
    rotation.curve.InsertKey(QuatKey(2.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    clip.RotationCurves().push_back(rotation);

    // Glow and tint run against each other: at 1 s the glow is at its highest, 1.0, while the red
    // is at its lowest, 0.5.
    AddGlowCurve(clip, {FloatKey(0.0f, 0.2f), FloatKey(1.0f, 1.0f), FloatKey(2.0f, 0.2f)});
    AddTintCurve(clip, {FloatKey(0.0f, 1.0f), FloatKey(1.0f, 0.5f), FloatKey(2.0f, 1.0f)});
    // The events fall at a quarter, half and three quarters of the two seconds, so none sits on
    // the seam of the loop.
    AddEvents(clip, {
                        {0.5f, kDemoFlickerMethod, 0.0f, 1, "bright"},
                        {1.0f, kDemoGlowMethod, 1.0f, 0, ""},
                        {1.5f, kDemoFlickerMethod, 0.0f, 2, "dim"},
                    });
}

// Moves the lantern along x from -0.25 to 0.25 at a constant height of 2.5. The start and end
// values differ, which suits a clip that does not repeat. It has no rotation curve.
void BuildLanternSway(KeyframeClip& clip) {
    // Played once and stopped at its end: a clip with time left, so a clip queued behind it starts.
    SetUpClip(clip, "Lantern Sway", kPlaybackWrapClampStop,
              {Vec3Key(0.0f, Vector3(-0.25f, 2.5f, 0.0f)), Vec3Key(2.0f, Vector3(0.25f, 2.5f, 0.0f))});
    AddGlowCurve(clip, {FloatKey(0.0f, 0.6f), FloatKey(2.0f, 0.4f)});
    AddTintCurve(clip, {FloatKey(0.0f, 0.2f), FloatKey(2.0f, 0.8f)});
    // The last event comes at 1.75 s, before the final keys at 2 s.
    AddEvents(clip, {
                        {0.75f, kDemoCueMethod, 0.5f, 2, "sway"},
                        {1.5f, kDemoChimeMethod, 0.0f, 4, ""},
                        {1.75f, kDemoGlowMethod, 0.4f, 0, ""},
                    });
}

} // namespace

// Gives kDemoClipCount entries in the order of the builder table, with null where a clip could not
// be created, so callers must test each one. The caller destroys the clips.
std::vector<KeyframeClip*> BuildDemoClips() {
    using Build = void (*)(KeyframeClip&);
    // The table's size is the shared clip count. Raising that count needs another builder here,
    // since an entry without an initialiser is null and the loop calls every entry.
    const Build builds[kDemoClipCount] = {&BuildLanternSwing, &BuildLanternSway};
    std::vector<KeyframeClip*> clips;
    for (Build build : builds) {
        auto* clip = static_cast<KeyframeClip*>(
            CreateObjectOfClass(KeyframeClip::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
        if (clip == nullptr) {
            LogMessage("The demo content cannot create a keyframe clip", 0, __FILE__, __LINE__, kLogModeError,
                       0, 0);
        } else {
            build(*clip);
            // The builder pushes curves straight into the clip's containers, so the time range is
            // invalidated once they are all in place.
            clip->InvalidateTimeRange();
        }
        // Null is stored too, which keeps a clip's index equal to its builder's.
        clips.push_back(clip);
    }
    return clips;
}

// All or nothing: if one clip is missing, no file is written and false is returned.
bool WriteDemoClip(const char* folder) {
    const std::vector<KeyframeClip*> clips = BuildDemoClips();
    bool ok = true;
    for (KeyframeClip* clip : clips)
        ok = ok && clip != nullptr;
    if (ok) {
        SerializedFileStore store;
        InstallObjectStoreGlue(store);
        // The store is a local, so it is current just for the write. The pointer is cleared before
        // the store goes out of scope, otherwise it would dangle.
        SetCurrentObjectStore(&store);
        ok = store.WriteFile(ContentFilePath(folder, kDemoClipFileName).c_str(),
                             std::vector<BaseObject*>(clips.begin(), clips.end()), false);
        SetCurrentObjectStore(nullptr);
    }
    // Runs whether or not the write succeeded, so the clips that were created do not outlive this
    // call.
    for (KeyframeClip* clip : clips) {
        if (clip != nullptr)
            DestroyObjectLocked(clip);
    }
    return ok;
}

// The times array must hold timeCount values; with a count of 0 the settings, curve counts and
// events still print.
void AppendClipReport(CoreString& out, KeyframeClip& clip, const float* times, int timeCount) {
    const std::pair<float, float> range = clip.GetTimeRange();
    out += FormatToString("    \"%s\": sample rate %.0f, wrap mode %d, time range %.2f..%.2f\n",
                          clip.GetName(), static_cast<double>(clip.GetSampleRate()), clip.GetWrapMode(),
                          static_cast<double>(range.first), static_cast<double>(range.second))
               .c_str();
    out += FormatToString("      curves: %u rotation, %u position, %u scale, %u float\n",
                          static_cast<unsigned>(clip.RotationCurves().size()),
                          static_cast<unsigned>(clip.PositionCurves().size()),
                          static_cast<unsigned>(clip.ScaleCurves().size()),
                          static_cast<unsigned>(clip.FloatCurves().size()))
               .c_str();
    for (const ClipEvent& event : clip.Events()) {
        out += FormatToString("      event at %.2f: %s (float %.2f, int %d, string \"%s\")\n",
                              static_cast<double>(event.time), event.functionName.c_str(),
                              static_cast<double>(event.floatParameter), event.intParameter,
                              event.stringParameter.c_str())
                   .c_str();
    }
    // One line per time, holding the value of each position, rotation and float curve. For the
    // swing clip at 1.0 s that is height 3.000, rotation z 0.259 and glow 1.000. Scale curves are
    // counted above but not sampled.
    for (int i = 0; i < timeCount; ++i) {
        const float t = times[i];
        out += FormatToString("      t=%.2f", static_cast<double>(t)).c_str();
        for (VectorCurveEntry& entry : clip.PositionCurves()) {
            const Vector3 p = entry.curve.SampleClamped(t);
            out +=
                FormatToString("  %s position (%.3f, %.3f, %.3f)", entry.path.c_str(),
                               static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z))
                    .c_str();
        }
        for (RotationCurveEntry& entry : clip.RotationCurves()) {
            const Float4 q = entry.curve.SampleClamped(t);
            out +=
                FormatToString("  rotation (%.3f, %.3f, %.3f, %.3f)", static_cast<double>(q.x),
                               static_cast<double>(q.y), static_cast<double>(q.z), static_cast<double>(q.w))
                    .c_str();
        }
        for (FloatCurveEntry& entry : clip.FloatCurves()) {
            out += FormatToString("  %s %.3f", entry.attribute.c_str(),
                                  static_cast<double>(entry.curve.SampleClamped(t)))
                       .c_str();
        }
        out += "\n";
    }
}
