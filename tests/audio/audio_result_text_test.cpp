/*
 * Checks the texts for audio result codes: each code below the count has a text of its own, and
 * codes outside the range share one default. The default is read from the first code past the end,
 * and the other checks compare against it.
 */
#include "audio/audio_result_text.h"

#include <climits>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(AudioResultText, EveryCodeBelow96HasItsOwnTextAndOthersTheDefault) {
    const std::string fallback = AudioResultText(kAudioResultTextCount);
    std::set<std::string> texts;
    for (AudioResult code = 0; code < kAudioResultTextCount; ++code) {
        SCOPED_TRACE(code);
        const char* text = AudioResultText(code);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text), "");
        // One side is a std::string, so this compares characters and not pointers.
        EXPECT_NE(text, fallback);
        texts.insert(text);
    }
    // The set drops duplicates, so its size equals the count only when no two codes share a text.
    EXPECT_EQ(texts.size(), static_cast<size_t>(kAudioResultTextCount));
    // Negative codes are tried as well as large ones, because a check of the upper bound alone
    // would let them through.
    for (AudioResult code : {96, 97, 1000, INT_MAX, -1, -36, INT_MIN}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(AudioResultText(code), fallback);
    }
}

TEST(AudioResultText, TheLibrarysCodesSayWhatWentWrong) {
    // Texts of codes the library never gives name the code; the ones it gives must not.
    for (AudioResult code : {kAudioOk,
                             kAudioErrChannelAlloc,
                             kAudioErrFileBad,
                             kAudioErrFileCouldNotSeek,
                             kAudioErrFileEof,
                             kAudioErrFileNotFound,
                             kAudioErrFormat,
                             kAudioErrInitialized,
                             kAudioErrInvalidHandle,
                             kAudioErrInvalidParam,
                             kAudioErrInvalidPosition,
                             kAudioErrInvalidSpeakerMode,
                             kAudioErrMemory,
                             kAudioErrNeedsStream,
                             kAudioErrNeedsSample,
                             kAudioErrOutputInit,
                             kAudioErrUninitialized,
                             kAudioErrNotReady,
                             kAudioErrRecord,
                             kAudioErrUnsupported,
                             kAudioErrInternal}) {
        SCOPED_TRACE(code);
        // The code's decimal digits may not appear anywhere in the text, not even inside a longer
        // number.
        EXPECT_EQ(std::string(AudioResultText(code)).find(std::to_string(code)), std::string::npos);
    }
}

} // namespace
