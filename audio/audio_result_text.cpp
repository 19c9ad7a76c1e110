/*
 * Maps audio library result codes to readable text and writes failures to the log. AudioResultText
 * looks the code up in a constant table and falls back to a default text outside it;
 * LogAudioFailure appends that text to the caller's own words and hands the line to the log
 * service. The code keeps no changing state, so neither function depends on an earlier call.
 */
#include "audio/audio_result_text.h"

#include "core/memory/category_stl_allocator.h"
#include "services/log/log_service.h"

namespace {

// Indexed by result. The library gives only some codes below 96; the others still get a text of
// their own naming the code, so a log line never shows an empty or misleading reason.
const char* const kResultTexts[] = {
    "no error",                                                             // 0
    "audio library result 1, which the library does not give",              // 1
    "audio library result 2, which the library does not give",              // 2
    "audio library result 3, which the library does not give",              // 3
    "audio library result 4, which the library does not give",              // 4
    "audio library result 5, which the library does not give",              // 5
    "audio library result 6, which the library does not give",              // 6
    "audio library result 7, which the library does not give",              // 7
    "audio library result 8, which the library does not give",              // 8
    "audio library result 9, which the library does not give",              // 9
    "no free channel, and none could be taken from a less important sound", // 10
    "audio library result 11, which the library does not give",             // 11
    "audio library result 12, which the library does not give",             // 12
    "audio library result 13, which the library does not give",             // 13
    "audio library result 14, which the library does not give",             // 14
    "audio library result 15, which the library does not give",             // 15
    "audio library result 16, which the library does not give",             // 16
    "audio library result 17, which the library does not give",             // 17
    "audio library result 18, which the library does not give",             // 18
    "the file cannot be read as asked",                                     // 19
    "the file cannot be positioned there",                                  // 20
    "audio library result 21, which the library does not give",             // 21
    "the end of the file was reached",                                      // 22
    "the file was not found",                                               // 23
    "audio library result 24, which the library does not give",             // 24
    "the data is not in a format the library decodes",                      // 25
    "audio library result 26, which the library does not give",             // 26
    "audio library result 27, which the library does not give",             // 27
    "audio library result 28, which the library does not give",             // 28
    "audio library result 29, which the library does not give",             // 29
    "audio library result 30, which the library does not give",             // 30
    "audio library result 31, which the library does not give",             // 31
    "audio library result 32, which the library does not give",             // 32
    "audio library result 33, which the library does not give",             // 33
    "audio library result 34, which the library does not give",             // 34
    "the call is only allowed before the system starts",                    // 35
    "the handle is no longer valid",                                        // 36
    "an argument is missing or out of range",                               // 37
    "the position is outside the data",                                     // 38
    "the output cannot render the speaker mode",                            // 39
    "audio library result 40, which the library does not give",             // 40
    "audio library result 41, which the library does not give",             // 41
    "audio library result 42, which the library does not give",             // 42
    "audio library result 43, which the library does not give",             // 43
    "the library ran out of memory",                                        // 44
    "audio library result 45, which the library does not give",             // 45
    "audio library result 46, which the library does not give",             // 46
    "the call is for streams only",                                         // 47
    "the call is refused for streams",                                      // 48
    "audio library result 49, which the library does not give",             // 49
    "the output could not start",                                           // 50
    "audio library result 51, which the library does not give",             // 51
    "the call needs the system to be started first",                        // 52
    "audio library result 53, which the library does not give",             // 53
    "the data is not ready yet",                                            // 54
    "audio library result 55, which the library does not give",             // 55
    "audio library result 56, which the library does not give",             // 56
    "audio library result 57, which the library does not give",             // 57
    "recording failed or is not running",                                   // 58
    "audio library result 59, which the library does not give",             // 59
    "the operation is not supported",                                       // 60
    "audio library result 61, which the library does not give",             // 61
    "audio library result 62, which the library does not give",             // 62
    "audio library result 63, which the library does not give",             // 63
    "audio library result 64, which the library does not give",             // 64
    "audio library result 65, which the library does not give",             // 65
    "audio library result 66, which the library does not give",             // 66
    "audio library result 67, which the library does not give",             // 67
    "audio library result 68, which the library does not give",             // 68
    "audio library result 69, which the library does not give",             // 69
    "audio library result 70, which the library does not give",             // 70
    "audio library result 71, which the library does not give",             // 71
    "audio library result 72, which the library does not give",             // 72
    "audio library result 73, which the library does not give",             // 73
    "audio library result 74, which the library does not give",             // 74
    "audio library result 75, which the library does not give",             // 75
    "audio library result 76, which the library does not give",             // 76
    "audio library result 77, which the library does not give",             // 77
    "audio library result 78, which the library does not give",             // 78
    "audio library result 79, which the library does not give",             // 79
    "audio library result 80, which the library does not give",             // 80
    "audio library result 81, which the library does not give",             // 81
    "audio library result 82, which the library does not give",             // 82
    "audio library result 83, which the library does not give",             // 83
    "audio library result 84, which the library does not give",             // 84
    "audio library result 85, which the library does not give",             // 85
    "audio library result 86, which the library does not give",             // 86
    "audio library result 87, which the library does not give",             // 87
    "audio library result 88, which the library does not give",             // 88
    "audio library result 89, which the library does not give",             // 89
    "an internal failure of the library",                                   // 90
    "audio library result 91, which the library does not give",             // 91
    "audio library result 92, which the library does not give",             // 92
    "audio library result 93, which the library does not give",             // 93
    "audio library result 94, which the library does not give",             // 94
    "audio library result 95, which the library does not give",             // 95
};
// The range test in AudioResultText relies on this count, so a shorter table would let it read
// past the end. The check also catches a lost comma: the compiler would join two neighbouring
// texts into one and leave 95 entries. It cannot see two texts in the wrong order, so a new text
// must replace the entry whose trailing number is its code.
static_assert(sizeof(kResultTexts) / sizeof(kResultTexts[0]) == kAudioResultTextCount,
              "one text for every result below 96");

// Kept outside the table because it belongs to no single code; it does not name the number, so a
// caller that needs the value must log it separately.
constexpr const char* kUnknownResultText = "an audio library result of unknown meaning";

} // namespace

// The answer is never null and points to a string literal, so callers may keep the pointer for the
// whole run and must not free it.
const char* AudioResultText(AudioResult result) {
    // Both ends are tested before the table is indexed: -1 and 96 get the default text, while 0
    // and 95 are the first and last codes with an entry.
    if (result < 0 || result >= kAudioResultTextCount)
        return kUnknownResultText;
    // The code is the index itself, with no offset: result 23 gives "the file was not found".
    return kResultTexts[result];
}

// Success is not filtered out: result 0 would be logged as an error reading "no error", so callers
// test the result first and call this only for a failure.
void LogAudioFailure(const char* text, AudioResult result, const char* file, int line, ObjectId object) {
    // A null text counts as empty, since a string must not be built from a null pointer; the line
    // then holds the result's text alone.
    CoreString message(text != nullptr ? text : "");
    // No separator is added, so the caller's text has to end with its own. "Cannot open the clip:
    // " with result 23 becomes "Cannot open the clip: the file was not found".
    message += AudioResultText(result);
    // The file and line are the ones passed in, so the log entry points at the call that failed
    // and not at this helper. The object id goes along unchanged.
    LogMessageForObject(message.c_str(), 0, file, line, kLogModeError, object);
}
