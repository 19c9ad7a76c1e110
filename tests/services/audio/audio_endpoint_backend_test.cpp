/*
 * Asks the platform for its audio endpoint backend and tests it by what it refuses. On Windows the
 * listed endpoints give the valid index range, then starts with indices outside it must return an
 * error code and leave both callback counters at zero. On other platforms the factory must return
 * null. No case starts a real device, so the tests give the same answer with or without audio
 * hardware.
 */
#include "services/audio/audio_library_parts.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Atomic, so a callback arriving on another thread would still be counted without a data race.
std::atomic<int> renderCalls{0};
std::atomic<int> captureCalls{0};

void CountRender(void*, float*, uint32_t, int32_t) {
    ++renderCalls;
}
void CountCapture(void*, const float*, uint32_t, int32_t) {
    ++captureCalls;
}

#ifdef _WIN32

// Whatever endpoints the machine has, asking for one past the list fails cleanly; where there are
// none (Wine here answers "not found" for every endpoint), that is every request.
TEST(AudioEndpointBackend, AnswersItsEndpointsAndRefusesOnesItDoesNotHave) {
    std::unique_ptr<AudioEndpointBackend> backend = CreateAudioEndpointBackend();
    ASSERT_NE(backend, nullptr);
    const std::vector<AudioEndpoint> render = backend->RenderEndpoints();
    const std::vector<AudioEndpoint> capture = backend->CaptureEndpoints();
    for (const AudioEndpoint& endpoint : render) {
        EXPECT_FALSE(endpoint.name.empty());
        EXPECT_FALSE(endpoint.id.empty());
    }
    EXPECT_EQ(backend->RenderEndpoints().size(), render.size());

    renderCalls = 0;
    captureCalls = 0;
    // Valid indices run from 0 to size - 1, so the size itself is the first one refused; with an
    // empty list that is 0.
    const int32_t pastRender = static_cast<int32_t>(render.size());
    const int32_t pastCapture = static_cast<int32_t>(capture.size());
    EXPECT_EQ(backend->StartRender(pastRender, 48000, 2, CountRender, nullptr), kAudioErrOutputInit);
    EXPECT_EQ(backend->StartRender(-1, 48000, 2, CountRender, nullptr), kAudioErrOutputInit);
    EXPECT_EQ(backend->StartCapture(pastCapture, 48000, 1, CountCapture, nullptr), kAudioErrRecord);
    // Both stops follow starts that failed, so they run with nothing started.
    backend->StopRender();
    backend->StopCapture(pastCapture);
    EXPECT_EQ(renderCalls.load(), 0);
    EXPECT_EQ(captureCalls.load(), 0);
    EXPECT_FALSE(backend->TakeDeviceChange());
}

#else

TEST(AudioEndpointBackend, IsAbsentOutsideWindows) {
    EXPECT_EQ(CreateAudioEndpointBackend(), nullptr);
    (void)CountRender;
    (void)CountCapture;
}

#endif

} // namespace
