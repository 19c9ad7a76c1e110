#include "app/demo_clip.h"

#include <cmath>
#include <vector>

#include "animation/keyframe/keyframe_clip.h"
#include "app/demo_beacon.h"
#include "app/demo_content.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/log/log_service.h"

namespace {

constexpr const char* kLanternPath = "Lamp Post/Lantern";
constexpr float kSwingDegrees = 30.0f;
constexpr int32_t kPlaybackRepeat = 2;

void AddEvent(KeyframeClip& clip, float time, const char* function, const char* text, int32_t number) {
    ClipEvent event;
    event.time = time;
    event.functionName = function;
    event.stringParameter = text;
    event.intParameter = number;
    clip.InsertEvent(event);
}

} // namespace

bool WriteDemoClip(const char* folder) {
    KeyframeClip* clip = static_cast<KeyframeClip*>(
        CreateObjectOfClass(KeyframeClip::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    if (clip == nullptr)
        return false;
    clip->SetName("Lantern Swing");
    clip->SetSampleRate(30.0f);
    clip->SetWrapMode(kPlaybackRepeat);

    VectorCurveEntry position;
    position.path = kLanternPath;
    position.curve.InsertKey(Vec3Key(0.0f, Vector3(0.0f, 2.5f, 0.0f)));
    position.curve.InsertKey(Vec3Key(1.0f, Vector3(0.0f, 3.0f, 0.0f)));
    position.curve.InsertKey(Vec3Key(2.0f, Vector3(0.0f, 2.5f, 0.0f)));
    clip->PositionCurves().push_back(position);

    // A swing about z and back: sin and cos of half the angle.
    const float half = kSwingDegrees * 3.14159265f / 360.0f;
    RotationCurveEntry rotation;
    rotation.path = kLanternPath;
    rotation.curve.InsertKey(QuatKey(0.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    rotation.curve.InsertKey(QuatKey(1.0f, QuatKeyValue(0.0f, 0.0f, std::sin(half), std::cos(half))));
    rotation.curve.InsertKey(QuatKey(2.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    clip->RotationCurves().push_back(rotation);

    FloatCurveEntry glow;
    glow.path = kLanternPath;
    glow.attribute = "glow";
    glow.classId = DemoBeacon::kTypeId;
    glow.curve.InsertKey(FloatKey(0.0f, 0.2f));
    glow.curve.InsertKey(FloatKey(1.0f, 1.0f));
    glow.curve.InsertKey(FloatKey(2.0f, 0.2f));
    clip->FloatCurves().push_back(glow);

    AddEvent(*clip, 0.5f, "OnFlicker", "bright", 1);
    AddEvent(*clip, 1.5f, "OnFlicker", "dim", 2);
    clip->InvalidateTimeRange();

    bool ok;
    {
        SerializedFileStore store;
        InstallObjectStoreGlue(store);
        SetCurrentObjectStore(&store);
        ok = store.WriteFile(ContentFilePath(folder, kDemoClipFileName).c_str(),
                             std::vector<BaseObject*>{clip}, false);
        SetCurrentObjectStore(nullptr);
    }
    DestroyObjectLocked(clip);
    return ok;
}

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
        out += FormatToString("      event at %.2f: %s(\"%s\", %d)\n", static_cast<double>(event.time),
                              event.functionName.c_str(), event.stringParameter.c_str(), event.intParameter)
                   .c_str();
    }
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
