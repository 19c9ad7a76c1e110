// ClipPlayerComponent's tick: layer timing, the walk that advances the playbacks, the play queue
// and the apply step; and the deletion of playbacks, which callbacks inside the walk may ask for.

#include <algorithm>
#include <limits>

#include "animation/keyframe/clip_player_blend.h"
#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/clip_player_temporary.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/memory/mem_category.h"

namespace {

// The playbacks stopped in one tick: room for as many as the list held when the tick began, a
// player temporary. Event callbacks may add playbacks while the tick walks, so the array grows
// (into a block of its own) when it must.
class StoppedPlaybacks {
public:
    explicit StoppedPlaybacks(uint32_t count)
        : room_(count, kClipPlayerLineTickTemporary), list_(gMemCategoryTempArray) {
        if (room_.data() != nullptr)
            list_.BorrowStorage(room_.data(), room_.size());
        list_.Clear();
    }
    ~StoppedPlaybacks() { list_.Destroy(); }
    StoppedPlaybacks(const StoppedPlaybacks&) = delete;
    StoppedPlaybacks& operator=(const StoppedPlaybacks&) = delete;

    void PushBack(ClipPlayback* playback) { list_.PushBack(playback); }
    GrowArray<ClipPlayback*>& List() { return list_; }

private:
    PlayerTemporary<ClipPlayback*> room_;
    GrowArray<ClipPlayback*> list_;
};

bool EndsAtRangeStop(const ClipPlayback& playback) {
    return playback.GetWrapMode() == kPlaybackWrapNone || playback.GetWrapMode() == kPlaybackWrapClampStop;
}

} // namespace

bool PlaybackAnimates(const ClipPlayback& playback) {
    return playback.GetClip() != nullptr && playback.HasFlags(kPlaybackEnabled) &&
           playback.GetWeight() > kPlaybackWeightEpsilon;
}

void ClipPlayerComponent::Tick(double now) {
    // A callback of this tick (a renderer becoming visible) may ask for another: this one serves.
    if (walk_ != nullptr)
        return;
    for (int32_t layer : synchronisedLayers_)
        AlignLayerTiming(layer);

    StoppedPlaybacks stopped(static_cast<uint32_t>(playbacks_.size()));
    TickWalk walk{0, false, true};
    walk_ = &walk;
    bool animating = false;
    while (walk.index < playbacks_.size()) {
        ClipPlayback* playback = playbacks_[walk.index];
        walk.currentRemoved = false;
        // Event callbacks may add and remove playbacks; one they remove stays alive until the
        // tick is over.
        if (playback->HasFlags(kPlaybackEnabled) && playback->AdvanceTime(now, this) &&
            !playback->HasFlags(kPlaybackRemove))
            stopped.PushBack(playback);
        animating = animating || PlaybackAnimates(*playback);
        dirty_ |= playback->GetPlayerDirtyBits();
        playback->SetPlayerDirtyBits(0);
        if (walk.currentRemoved)
            continue; // the next playback already sits at this index
        if (playback->HasFlags(kPlaybackRemove))
            DeletePlaybackAt(walk.index);
        else
            ++walk.index;
    }
    walk.walking = false;

    if (RunPlayQueue())
        animating = true;

    // The stopped pose is shown once: not for a playback a callback removed or started again.
    GrowArray<ClipPlayback*>& shown = stopped.List();
    uint32_t kept = 0;
    for (ClipPlayback* playback : shown) {
        if (!playback->HasFlags(kPlaybackRemove) && !playback->HasFlags(kPlaybackEnabled))
            shown[kept++] = playback;
    }
    shown.Resize(kept);
    if (!shown.empty()) {
        for (ClipPlayback* playback : shown)
            playback->ShowStoppedPose();
        ApplyCurves();
        for (ClipPlayback* playback : shown)
            playback->HideStoppedPose();
    } else if (animating) {
        ApplyCurves();
    }
    walk_ = nullptr;
    FreeDeferredPlaybacks();
}

void ClipPlayerComponent::DeletePlaybackAt(uint32_t index) {
    ClipPlayback* playback = playbacks_[index];
    for (uint32_t i = 0; i < queue_.size();) {
        if (queue_[i].playback == playback)
            queue_.erase(queue_.begin() + i);
        else
            ++i;
    }
    playbacks_.erase(playbacks_.begin() + index);
    // Duplicates may borrow the deleted playback's curve map: the bindings are rebuilt, so none
    // keeps it.
    dirty_ |= kPlayerDirtyRebind | kPlayerDirtyResort;
    activeCount_ = 0;
    if (walk_ == nullptr) {
        delete playback;
        return;
    }
    // Inside a tick the playback may be the one being advanced, or sit in the stopped array.
    if (walk_->walking) {
        if (index < walk_->index)
            --walk_->index;
        else if (index == walk_->index)
            walk_->currentRemoved = true;
    }
    playback->SetFlags(kPlaybackEnabled, false);
    playback->SetFlags(kPlaybackRemove, true);
    deferredDeletes_.push_back(playback);
}

void ClipPlayerComponent::FreeDeferredPlaybacks() {
    for (ClipPlayback* playback : deferredDeletes_)
        delete playback;
    deferredDeletes_.clear();
}

bool ClipPlayerComponent::RunPlayQueue() {
    float allLayersLeft = -1.0f;
    float layerLeft = -1.0f;
    int32_t lastLayer = -1;
    bool started = false;
    for (uint32_t i = 0; i < queue_.size();) {
        const PlayQueueEntry entry = queue_[i];
        const int32_t layer = entry.playback->GetLayer();
        float compared;
        if ((entry.mode & kPlayClipAllLayers) != 0) {
            if (allLayersLeft < 0.0f) {
                const LayerTimeLeft left = GetLayerTimeLeft(layer);
                allLayersLeft = left.allLayers;
                layerLeft = left.layer;
                lastLayer = layer;
            }
            compared = allLayersLeft;
        } else {
            if (layer != lastLayer || layerLeft < 0.0f) {
                const LayerTimeLeft left = GetLayerTimeLeft(layer);
                allLayersLeft = left.allLayers;
                layerLeft = left.layer;
                lastLayer = layer;
            }
            compared = layerLeft;
        }
        if (entry.fadeLength >= compared) {
            queue_.erase(queue_.begin() + i);
            FadeInState(entry.playback, entry.fadeLength, entry.mode, false);
            allLayersLeft = -1.0f;
            layerLeft = -1.0f;
            started = true;
        } else {
            ++i;
        }
    }
    return started;
}

LayerTimeLeft ClipPlayerComponent::GetLayerTimeLeft(int32_t layer) const {
    LayerTimeLeft left{0.0f, 0.0f};
    for (const ClipPlayback* playback : playbacks_) {
        if (!playback->HasFlags(kPlaybackEnabled))
            continue;
        // Playbacks that do not end (looping, holding) always have time left.
        const float value = EndsAtRangeStop(*playback)
                                ? playback->GetRange().second - static_cast<float>(playback->GetTime())
                                : std::numeric_limits<float>::infinity();
        left.allLayers = std::max(left.allLayers, value);
        if (playback->GetLayer() == layer)
            left.layer = std::max(left.layer, value);
    }
    return left;
}

void ClipPlayerComponent::AlignLayerTiming(int32_t layer) {
    // A range stop of 0 or less gives no normalised time: such playbacks keep their own timing.
    const auto takesPart = [layer](const ClipPlayback& playback) {
        return playback.HasFlags(kPlaybackEnabled) && playback.GetLayer() == layer &&
               playback.GetRange().second > 0.0f;
    };
    float weightSum = 0.0f;
    float weightedSpeed = 0.0f;
    double weightedTime = 0.0;
    for (const ClipPlayback* playback : playbacks_) {
        if (!takesPart(*playback))
            continue;
        const float stop = playback->GetRange().second;
        const float weight = std::max(playback->GetWeight(), 0.0f);
        weightSum += weight;
        weightedSpeed += weight * (playback->GetSpeed() / stop);
        weightedTime += weight * (playback->GetTime() / stop);
    }
    if (!(weightSum > kPlaybackWeightEpsilon))
        return;
    for (ClipPlayback* playback : playbacks_) {
        if (!takesPart(*playback))
            continue;
        const float stop = playback->GetRange().second;
        playback->SetEffectiveSpeed(stop * (weightedSpeed / weightSum));
        playback->SetTime(stop * (weightedTime / weightSum));
    }
}

void ClipPlayerComponent::ApplyCurves() {
    if ((dirty_ & kPlayerDirtyRebind) != 0)
        RebuildBindings();
    // The walk of a tick reads the list by index: the sort waits until it is over.
    if ((dirty_ & kPlayerDirtyResort) != 0 && (walk_ == nullptr || !walk_->walking)) {
        std::sort(playbacks_.begin(), playbacks_.end(), [](const ClipPlayback* a, const ClipPlayback* b) {
            if (a->GetLayer() != b->GetLayer())
                return a->GetLayer() > b->GetLayer();
            return a->GetName().compare(b->GetName()) > 0;
        });
        dirty_ &= ~kPlayerDirtyResort;
        activeCount_ = 0;
    }
    if (boundRecords_.empty())
        return;
    if (!BuildActiveMask())
        BlendBoundCurvesUnmasked(*this);
    else if (activeCount_ != 0)
        BlendBoundCurves(*this);
    ApplyAdditiveCurves(*this);
    NotifyBoundTransforms();
}
