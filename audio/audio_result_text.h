#pragma once
// The text of an audio library result, for the sound code's logs and its last-error text.

#include "services/audio/audio_library.h"

inline constexpr int32_t kAudioResultTextCount = 96;

// One text for each result 0..95, a default text for any other (negative codes too).
const char* AudioResultText(AudioResult result);
