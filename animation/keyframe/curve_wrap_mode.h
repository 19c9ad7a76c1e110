#pragma once
// How a curve continues before its first and after its last key. A curve stores its own codes;
// callers outside the curve speak the playback wrap codes of clip playback (0 none, 1 clamp and
// stop, 2 repeat, 4 ping-pong, 8 clamp and hold), which the accessors map.

#include <cstdint>

enum CurveWrapMode : int32_t {
    kCurveWrapPingPong = 0, // time runs forward and back over [first key, last key]
    kCurveWrapRepeat = 1,   // time wraps into [first key, last key)
    kCurveWrapClamp = 2,    // the end key's value holds
};

// The playback codes.
inline constexpr int32_t kPlaybackWrapNone = 0;
inline constexpr int32_t kPlaybackWrapClampStop = 1;
inline constexpr int32_t kPlaybackWrapRepeat = 2;
inline constexpr int32_t kPlaybackWrapPingPong = 4;
inline constexpr int32_t kPlaybackWrapClampHold = 8;

// External 2 is repeat, 4 ping-pong, and every other code (1 and 8 among them) clamp.
int32_t CurveWrapModeFromPlaybackCode(int32_t playbackCode);
// Stored repeat reads back as 2, ping-pong as 4, anything else as 8: a clamp always reads as 8.
int32_t PlaybackCodeFromCurveWrapMode(int32_t stored);
