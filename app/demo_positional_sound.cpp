#include "app/demo_positional_sound.h"

#include <cmath>
#include <cstdio>

#include "app/demo_scene.h"
#include "app/demo_sound.h"
#include "app/frame_loop.h"
#include "app/program_platform.h"
#include "audio/reverb_effect.h"
#include "audio/sound_clip.h"
#include "audio/sound_emitter.h"
#include "audio/sound_listener.h"
#include "audio/sound_system.h"
#include "core/entities/add_component_of_type.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/objects/object_registry.h"
#include "services/audio/audio_library.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"

namespace {

constexpr MemCategory kCategory = kMemCategoryGlobalNew;
// The preset table's small room: a short, quiet tail that leaves the pass easy to follow.
constexpr int32_t kRoomPreset = 4;
// What a stepped update renders outside the pass (the library's default).
constexpr uint32_t kDefaultOutputFramesPerUpdate = 1024;
constexpr double kFramePeriod = 1.0 / kPositionalFrameRate;
// The pass must come at least this much louder than its start and its end.
constexpr double kPassRiseDb = 6.0;

// The pass as the frame loop's callbacks see it (they take no user word).
struct PassState {
    double clockReading = 0.0; // what the stepped clock reads this frame
    int32_t frame = 0;         // frames finished
    SoundEmitter* emitter = nullptr;
    SceneEntity* emitterEntity = nullptr;
    bool played = false;
};
PassState* gPass = nullptr;

// The frame loop's clock: it moves on by one frame period when a frame ends, never by itself, so
// the loop never waits and every frame steps the frame clock by the same amount.
double SteppedSeconds() {
    return gPass != nullptr ? gPass->clockReading : 0.0;
}
void NoSleep(uint32_t) {}

void EndFrame(int32_t frame, const FrameClock&, void*) {
    gPass->frame = frame;
    gPass->clockReading += kFramePeriod;
}

// The first phase places the emitter for the frame; the sound system's passes then hear it there.
// The first frame also starts it: that frame's clock step is 0, so the emitter's first velocity is
// 0 rather than the jump from wherever it was before.
void MoveEmitter() {
    if (FrameClock::Instance().IsSecondPhase())
        return;
    const double seconds = gPass->frame * kFramePeriod;
    gPass->emitterEntity->GetTransform()->SetLocalPosition(
        Vector3(PositionalEmitterX(seconds), 0.0f, kPositionalLineZ));
    if (gPass->frame == 0) {
        gPass->emitter->Play(0, 0);
        gPass->played = gPass->emitter->GetMainChannel() != nullptr;
    }
}

SceneEntity* NewEntity(const char* name, const Vector3& position, LoadedScene& made) {
    auto* entity = static_cast<SceneEntity*>(
        CreateObjectOfClass(SceneEntity::kTypeId, 0, kCategory, kCreateRegisterLocked));
    if (entity == nullptr)
        return nullptr;
    made.objects.push_back(entity);
    entity->SetName(name);
    entity->SetActive(true);
    EntityComponent* transform =
        AddComponentOfType(entity, TransformComponent::kTypeId, 0, kCreateRegisterLocked);
    if (transform == nullptr)
        return nullptr;
    made.objects.push_back(transform);
    static_cast<TransformComponent*>(transform)->SetLocalPosition(position);
    return entity;
}

// A component made and set before it joins the entity, which wakes it.
template <class T, class Setup> T* AddSetComponent(SceneEntity* entity, LoadedScene& made, Setup setup) {
    auto* component = static_cast<T*>(CreateObjectOfClass(T::kTypeId, 0, kCategory, kCreateRegisterLocked));
    if (component == nullptr)
        return nullptr;
    made.objects.push_back(component);
    setup(*component);
    entity->AddComponent(component);
    return component;
}

// The demo's WAV tone as a 3D clip of its own: the content's clip is a 2D one.
SoundClip* MakeToneClip3D() {
    SoundClip* clip = CreateSoundClip(kCategory, 0);
    if (clip == nullptr)
        return nullptr;
    clip->SetName("Demo Tone (WAV, 3D)");
    const std::vector<uint8_t> wav = BuildDemoToneWav();
    if (!clip->SetEncodedData(wav.data(), static_cast<uint32_t>(wav.size()), true, false,
                              kSoundClipDecompressOnLoad, false, kAudioSoundTypeWav, kAudioFormatPcm16) ||
        clip->GetSound() == nullptr) {
        DestroyObjectLocked(clip);
        return nullptr;
    }
    return clip;
}

uint64_t DspClock(SoundSystem& sound) {
    uint32_t high = 0, low = 0;
    FMOD_System_GetDSPClock(sound.GetLibrarySystem(), &high, &low);
    return (static_cast<uint64_t>(high) << 32) | low;
}

double RowLevel(const PositionalLevelRow& row) {
    // The power of both sides together, in dB.
    return 10.0 * std::log10(std::pow(10.0, row.leftDb / 10.0) + std::pow(10.0, row.rightDb / 10.0));
}

} // namespace

float PositionalEmitterX(double seconds) {
    const double share = seconds / kPositionalSeconds;
    return static_cast<float>(kPositionalStartX + (kPositionalEndX - kPositionalStartX) * share);
}

bool RunPositionalSound(SoundSystem& sound, PositionalSoundPass& pass) {
    pass = PositionalSoundPass();
    SoundClip* clip = MakeToneClip3D();
    if (clip == nullptr) {
        std::printf("  positional sound: the 3D tone clip cannot be made (%s)\n",
                    sound.GetLastErrorText().c_str());
        return false;
    }
    LoadedScene made;
    SceneEntity* listener = NewEntity("Listener", Vector3(0.0f, 0.0f, 0.0f), made);
    SceneEntity* emitterEntity =
        NewEntity("Emitter", Vector3(kPositionalStartX, 0.0f, kPositionalLineZ), made);
    SoundEmitter* emitter = nullptr;
    bool ok = listener != nullptr && emitterEntity != nullptr;
    if (ok) {
        // The reverb first: the listener attaches the filters it finds when it wakes.
        ok = AddSetComponent<ReverbEffect>(
                 listener, made, [](ReverbEffect& reverb) { reverb.SetPreset(kRoomPreset); }) != nullptr;
        ok = AddSetComponent<SoundListener>(listener, made, [](SoundListener&) {}) != nullptr && ok;
        emitter = AddSetComponent<SoundEmitter>(emitterEntity, made, [clip](SoundEmitter& e) {
            // Started by the pass's first frame, not on waking.
            e.SetStartWhenEnabled(false);
            e.SetClip(clip);
            e.SetLoop(true);
            e.SetMinDistance(kPositionalMinDistance);
        });
        ok = emitter != nullptr && ok;
    }
    if (ok) {
        PassState state;
        state.emitter = emitter;
        state.emitterEntity = emitterEntity;
        // The first reading is later than any the frame clock has had, so it never steps back.
        state.clockReading = ProgramSecondsSinceStart();
        FrameClock::Instance().Advance(state.clockReading);
        gPass = &state;
        AudioLibrary::SetSteppedFramesPerUpdate(kPositionalOutputFramesPerFrame);
        pass.firstFrame = DspClock(sound);
        FrameLoopSettings settings;
        settings.frameCount = kPositionalFrames;
        settings.framesPerSecond = kPositionalFrameRate;
        settings.update = &MoveEmitter;
        pass.framesRun = RunFrameLoop(settings, {&SteppedSeconds, &NoSleep}, &EndFrame, nullptr);
        pass.frameCount = DspClock(sound) - pass.firstFrame;
        AudioLibrary::SetSteppedFramesPerUpdate(kDefaultOutputFramesPerUpdate);
        gPass = nullptr;
        emitter->Stop();
        ok = state.played && pass.framesRun == kPositionalFrames;
        std::printf("  positional sound: %s looping on an emitter from x = %.0f to %.0f at z = %.0f past a "
                    "listener with a small-room reverb, %d frames at %.0f a second: %s\n",
                    clip->GetName(), kPositionalStartX, kPositionalEndX, kPositionalLineZ, pass.framesRun,
                    kPositionalFrameRate, state.played ? "played" : "did NOT play");
    } else {
        std::printf("  positional sound: the listener or the emitter cannot be made\n");
    }
    DestroyScene(made);
    DestroyObjectLocked(clip);
    return ok;
}

std::vector<PositionalLevelRow> MeasurePositionalRows(const float* samples, uint64_t frames, int32_t channels,
                                                      int32_t rate) {
    std::vector<PositionalLevelRow> rows;
    if (samples == nullptr || channels < 2 || rate <= 0)
        return rows;
    const uint64_t rowFrames = static_cast<uint64_t>(kPositionalRowSeconds * rate);
    for (uint64_t start = 0; rowFrames > 0 && start + rowFrames <= frames; start += rowFrames) {
        double sums[2] = {0.0, 0.0};
        for (uint64_t f = start; f < start + rowFrames; ++f) {
            for (int side = 0; side < 2; ++side) {
                const double value = samples[f * static_cast<uint64_t>(channels) + side];
                sums[side] += value * value;
            }
        }
        PositionalLevelRow row;
        row.seconds = (static_cast<double>(start) + 0.5 * rowFrames) / rate;
        row.emitterX = PositionalEmitterX(row.seconds);
        row.leftDb = ToDecibels(std::sqrt(sums[0] / static_cast<double>(rowFrames)));
        row.rightDb = ToDecibels(std::sqrt(sums[1] / static_cast<double>(rowFrames)));
        rows.push_back(row);
    }
    return rows;
}

CoreString CheckPassingBy(const std::vector<PositionalLevelRow>& rows) {
    if (rows.size() < 4)
        return "fewer than four rows";
    size_t loudest = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (RowLevel(rows[i]) > RowLevel(rows[loudest]))
            loudest = i;
    }
    const PositionalLevelRow& first = rows.front();
    const PositionalLevelRow& last = rows.back();
    if (!std::isfinite(RowLevel(rows[loudest])))
        return "the pass is silent";
    if (loudest == 0 || loudest + 1 == rows.size())
        return "the loudest row is at an end of the pass";
    if (RowLevel(first) > RowLevel(rows[loudest]) - kPassRiseDb)
        return "the level does not rise towards the middle";
    if (RowLevel(last) > RowLevel(rows[loudest]) - kPassRiseDb)
        return "the level does not fall after the middle";
    if (!(first.leftDb > first.rightDb))
        return "the left side is not louder at the start";
    if (!(last.rightDb > last.leftDb))
        return "the right side is not louder at the end";
    return CoreString();
}

void AppendPositionalSoundReport(CoreString& out, const PositionalSoundPass& pass) {
    WavInfo info;
    std::vector<float> samples;
    if (!ReadWavFileSamples(kDemoSoundOutputFileName, info, samples) || info.channels < 2 ||
        pass.firstFrame + pass.frameCount > info.frameCount) {
        out +=
            FormatToString("Positional sound in %s: the pass cannot be read back\n", kDemoSoundOutputFileName)
                .c_str();
        return;
    }
    const std::vector<PositionalLevelRow> rows =
        MeasurePositionalRows(samples.data() + pass.firstFrame * static_cast<uint64_t>(info.channels),
                              pass.frameCount, info.channels, info.rate);
    out += FormatToString(
               "Positional sound in %s, from %.3f s of the file: the emitter passes from x = %.0f to "
               "%.0f at z = %.0f in %.1f s\n",
               kDemoSoundOutputFileName, static_cast<double>(pass.firstFrame) / info.rate, kPositionalStartX,
               kPositionalEndX, kPositionalLineZ, static_cast<double>(pass.frameCount) / info.rate)
               .c_str();
    out += "    time (s)  emitter x  left (dBFS)  right (dBFS)\n";
    for (const PositionalLevelRow& row : rows) {
        out += FormatToString("    %8.2f  %9.1f  %11.1f  %12.1f\n", row.seconds,
                              static_cast<double>(row.emitterX), row.leftDb, row.rightDb)
                   .c_str();
    }
    const CoreString wrong = CheckPassingBy(rows);
    out += FormatToString("    rising, crossing from left to right, falling: %s%s\n",
                          wrong.empty() ? "yes" : "NO, ", wrong.c_str())
               .c_str();
}
