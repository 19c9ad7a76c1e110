/*
 * Translates between the playback wrap codes and the codes a curve stores. The trip loses detail:
 * playback code 0 or 1 is stored as clamp and reads back as 8.
 */
#include "animation/keyframe/curve_wrap_mode.h"

int32_t CurveWrapModeFromPlaybackCode(int32_t playbackCode) {
    if (playbackCode == kPlaybackWrapRepeat) {
        return kCurveWrapRepeat;
    }
    if (playbackCode == kPlaybackWrapPingPong) {
        return kCurveWrapPingPong;
    }
    return kCurveWrapClamp;
}

int32_t PlaybackCodeFromCurveWrapMode(int32_t stored) {
    if (stored == kCurveWrapRepeat) {
        return kPlaybackWrapRepeat;
    }
    if (stored == kCurveWrapPingPong) {
        return kPlaybackWrapPingPong;
    }
    return kPlaybackWrapClampHold;
}
