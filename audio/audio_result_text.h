#pragma once
// The text of an audio library result, for the sound code's logs and its last-error text.

#include "core/objects/object_id.h"
#include "services/audio/audio_library.h"

inline constexpr int32_t kAudioResultTextCount = 96;

// One text for each result 0..95, a default text for any other (negative codes too).
const char* AudioResultText(AudioResult result);

// Logs a library failure as the caller's text followed directly by the result's text, at the
// caller's file and line, in mode 1 (an error), for the object given (0: none).
void LogAudioFailure(const char* text, AudioResult result, const char* file, int line, ObjectId object = 0);
