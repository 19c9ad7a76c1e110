/*
 * Drives a clip player through a short fixed sequence and logs what it does. One call before the
 * frames poses the lantern directly; after that each frame calls BeforeTick, which issues the cues
 * once, and AfterFrame, which logs the resulting state. The two share the last known queue length,
 * from which AfterFrame works out that a queued clip has started.
 */
#include "app/demo_playback.h"

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/sample_clip_on_object.h"
#include "app/demo_scene.h"
#include "core/entities/scene_entity.h"
#include "services/log/log_service.h"

ClipPlayerComponent* FindDemoClipPlayer(const LoadedScene& scene) {
    for (SceneEntity* root : scene.roots) {
        for (int32_t i = 0; root != nullptr && i < root->GetComponentCount(); ++i) {
            // Compares the exact type id, so a component of a derived class is passed over. Null
            // roots are skipped by the loop condition.
            if (root->GetComponentTypeIdAt(i) == ClipPlayerComponent::kTypeId)
                return static_cast<ClipPlayerComponent*>(root->GetComponentAt(i));
        }
    }
    return nullptr;
}

// The lantern path is resolved from the player's own entity, so the player has to sit on the
// entity above "Lamp Post".
DemoPlaybackScript::DemoPlaybackScript(ClipPlayerComponent* player)
    : player_(player), lantern_(player != nullptr ? player->GetEntity() : nullptr) {}

void DemoPlaybackScript::PoseOnce(CoreString& out) {
    KeyframeClip* clip = player_ != nullptr ? player_->GetDefaultClip() : nullptr;
    SceneEntity* entity = player_ != nullptr ? player_->GetEntity() : nullptr;
    if (clip == nullptr || entity == nullptr)
        return;
    SampleClipOnObject(*entity, *clip, kDemoPoseTime, clip->GetWrapMode());
    out += FormatToString("  SampleClipOnObject(\"%s\", %.2f s, wrap mode %d): lantern ", clip->GetName(),
                          static_cast<double>(kDemoPoseTime), clip->GetWrapMode())
               .c_str();
    lantern_.AppendPose(out);
    out += "\n";
}

void DemoPlaybackScript::BeforeTick(double now, CoreString& out) {
    // The cue fires on the first tick at or after its time, not exactly on it: with ticks at 0.75
    // and 1.0 s it fires at 1.0.
    if (player_ == nullptr || crossFaded_ || now < kDemoCrossFadeTime)
        return;
    // Set before the outcome is known, so a fade that finds no playback is logged once and not
    // tried again on every tick.
    crossFaded_ = true;
    const bool faded = player_->FadeInClip(kDemoCrossFadeClip, kDemoCrossFadeLength, kPlayClipSameLayer);
    out += FormatToString("  at %.3f s: FadeInClip(\"%s\", %.1f, %d) %s\n", now, kDemoCrossFadeClip,
                          static_cast<double>(kDemoCrossFadeLength), kPlayClipSameLayer,
                          faded ? "cross-fades" : "found no playback")
               .c_str();
    const ClipPlayback* queued =
        player_->EnqueueClip(kDemoQueuedClip, kDemoQueueFadeLength, false, kPlayClipSameLayer);
    out += FormatToString("  at %.3f s: EnqueueClip(\"%s\", %.1f, false, %d) %s%s%s\n", now, kDemoQueuedClip,
                          static_cast<double>(kDemoQueueFadeLength), kPlayClipSameLayer,
                          queued != nullptr ? "queued \"" : "queued nothing",
                          queued != nullptr ? queued->GetName().c_str() : "", queued != nullptr ? "\"" : "")
               .c_str();
    // Taken after the clip is queued, so that the new entry counts in the length AfterFrame
    // compares with.
    queueLength_ = player_->PlayQueue().size();
}

void DemoPlaybackScript::AfterFrame(int32_t frame, double now, CoreString& out) {
    if (player_ == nullptr)
        return;
    const size_t queueLength = player_->PlayQueue().size();
    // A shorter queue means an entry has left it to play: a length going from 1 to 0 logs the
    // start with 0 left.
    if (queueLength < queueLength_) {
        queuedStarted_ = true;
        out += FormatToString("  at %.3f s: the queued clip started (%u left in the queue)\n", now,
                              static_cast<unsigned>(queueLength))
                   .c_str();
    }
    // Updated on every frame, so one start is reported once and not again on the frames that
    // follow.
    queueLength_ = queueLength;
    out += FormatToString("  %3d %6.3f", frame, now).c_str();
    for (const ClipPlayback* playback : player_->Playbacks()) {
        out += FormatToString(" | %s t %.3f l %.3f w %.2f %s", playback->GetName().c_str(),
                              playback->GetTime(), static_cast<double>(playback->GetLocalTime()),
                              static_cast<double>(playback->GetWeight()),
                              playback->HasFlags(kPlaybackEnabled) ? "on" : "off")
                   .c_str();
    }
    out += " | lantern ";
    lantern_.AppendPose(out);
    out += "\n";
}
