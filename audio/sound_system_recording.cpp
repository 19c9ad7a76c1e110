// Recording: the capture devices by unique name, and recordings into new sound clips. Without a
// library system every operation does nothing and answers 0, false or an empty list.
#include <cstring>

#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "services/strings/path_base_name.h"

namespace {

// Later devices of a name already listed are told apart by a counter: "Microphone 1", ...
constexpr const char* kDuplicateSuffixFormat = "%s %d";
constexpr const char* kRecordClipName = "Recording";
constexpr MemCategory kRecordClipCategory = kMemCategoryGlobalNew;
// The library takes a name of up to 255 bytes and its terminator.
constexpr int32_t kRecordNameCapacity = 255;

// A user sample the device fills, software mixed, never positioned.
constexpr AudioMode kRecordSoundModes = FMOD_OPENUSER | FMOD_SOFTWARE | FMOD_2D;
static_assert(kRecordSoundModes == 0x448, "user, software, 2D");

// The formats a device may offer, best first.
struct RecordFormatChoice {
    int32_t capsBit;
    RecordFormat format;
};
constexpr RecordFormatChoice kRecordFormatChoices[] = {
    {kAudioCapsFormatPcm16, {kAudioFormatPcm16, 2}}, {kAudioCapsFormatPcm8, {kAudioFormatPcm8, 1}},
    {kAudioCapsFormatPcm24, {kAudioFormatPcm24, 3}}, {kAudioCapsFormatPcm32, {kAudioFormatPcm32, 4}},
    {kAudioCapsFormatFloat, {kAudioFormatFloat, 4}},
};
constexpr RecordFormat kRecordFormatDefault = {kAudioFormatPcm16, 2};

} // namespace

RecordFormat RecordFormatFromCaps(int32_t caps) {
    for (const RecordFormatChoice& choice : kRecordFormatChoices) {
        if ((caps & choice.capsBit) != 0)
            return choice.format;
    }
    return kRecordFormatDefault;
}

void ReportAudioError(const char* callerText, AudioResult result) {
    const std::string message = FormatToString("%s: error %d, %s", callerText != nullptr ? callerText : "",
                                               static_cast<int>(result), AudioResultText(result));
    LogMessageForObject(message.c_str(), 0, PathBaseName(__FILE__), kSoundSystemReportErrorLine,
                        kLogModeError, 0);
}

CoreVector<CoreString> SoundSystem::BuildRecordDeviceMap() {
    CoreVector<CoreString> names;
    recordDevices.clear();
    int32_t count = 0;
    if (system_ == nullptr || FMOD_System_GetRecordNumDrivers(system_, &count) != kAudioOk)
        return names;
    for (int32_t device = 0; device < count; ++device) {
        // The call's result is not looked at, so a failing one must leave an empty name, not the
        // last device's or stack garbage.
        char name[kRecordNameCapacity + 1];
        std::memset(name, 0, sizeof(name));
        FMOD_System_GetRecordDriverInfo(system_, device, name, kRecordNameCapacity, nullptr);
        CoreString candidate(name);
        for (int32_t k = 1; recordDevices.count(candidate) != 0; ++k)
            candidate = FormatToString(kDuplicateSuffixFormat, name, k).c_str();
        names.push_back(candidate);
        recordDevices.emplace(candidate, device);
    }
    return names;
}

int32_t SoundSystem::FindRecordDevice(const char* name) {
    if (system_ == nullptr || name == nullptr)
        return 0;
    if (recordDevices.empty())
        BuildRecordDeviceMap();
    const auto found = recordDevices.find(CoreString(name));
    return found != recordDevices.end() ? found->second : 0;
}

void SoundSystem::GetRecordDriverCaps(int32_t device, int32_t* minimumFrequency, int32_t* maximumFrequency) {
    if (system_ == nullptr)
        return;
    int32_t caps = 0;
    const AudioResult result =
        FMOD_System_GetRecordDriverCaps(system_, device, &caps, minimumFrequency, maximumFrequency);
    if (result != kAudioOk)
        ReportAudioError("Recording: asking a device for its capabilities", result);
}

AudioSound* SoundSystem::CreateRecordSound(int32_t device, float seconds, int32_t frequency) {
    if (system_ == nullptr)
        return nullptr;
    int32_t caps = 0;
    AudioResult result = FMOD_System_GetRecordDriverCaps(system_, device, &caps, nullptr, nullptr);
    if (result != kAudioOk) {
        ReportAudioError("Recording: asking a device for its formats", result);
        return nullptr;
    }
    const RecordFormat format = RecordFormatFromCaps(caps);
    // A length beyond the record's 32-bit byte count cannot be asked for: truncated, it would give a
    // sound of some other length, or none at all.
    const double bytes = static_cast<double>(format.bytesPerSample) * seconds * frequency;
    if (!(bytes < 4294967296.0)) {
        ReportAudioError("Recording: the sound to record into is too long", kAudioErrInvalidParam);
        return nullptr;
    }
    AudioCreateSoundInfo info{};
    info.size = static_cast<int32_t>(sizeof(info));
    info.length = static_cast<uint32_t>(bytes);
    info.channels = 1;
    info.defaultFrequency = frequency;
    info.format = format.format;
    AudioSound* sound = nullptr;
    result = FMOD_System_CreateSound(system_, nullptr, kRecordSoundModes, &info, &sound);
    if (result != kAudioOk) {
        ReportAudioError("Recording: making the sound to record into", result);
        return nullptr;
    }
    return sound;
}

ObjectId SoundSystem::StartRecordingToClip(int32_t device, bool loop, float seconds, int32_t frequency) {
    if (system_ == nullptr)
        return 0;
    if (!(seconds > 0.0f)) {
        LogMessage("Recording: the length must be above 0 seconds", 0, PathBaseName(__FILE__),
                   kSoundSystemRecordLengthLine, kLogModeError, 0, 0);
        return 0;
    }
    if (frequency <= 0) {
        LogMessage("Recording: the frequency must be above 0 Hz", 0, PathBaseName(__FILE__),
                   kSoundSystemRecordFrequencyLine, kLogModeError, 0, 0);
        return 0;
    }
    AudioSound* sound = CreateRecordSound(device, seconds, frequency);
    if (sound == nullptr)
        return 0;
    const AudioResult started = FMOD_System_RecordStart(system_, device, sound, loop ? 1 : 0);
    if (started != kAudioOk) {
        ReportAudioError("Recording: starting the device", started);
        // No clip will own the sound.
        FMOD_Sound_Release(sound);
        return 0;
    }
    BaseObject* object = ClassFactoryOf<SoundClip, kClassConcrete>::Create(
        kRecordClipCategory, kCreateRegisterLocked, PathBaseName(__FILE__), kSoundSystemRecordClipLine);
    if (object == nullptr) {
        FMOD_System_RecordStop(system_, device);
        FMOD_Sound_Release(sound);
        return 0;
    }
    RegisterObjectWithNewId(object);
    // A clip just made holds its defaults already: the engine's objects have no reset of their own
    // to run first.
    auto* clip = static_cast<SoundClip*>(object);
    clip->AttachSound(sound);
    clip->SetName(kRecordClipName);
    return clip->GetId();
}

bool SoundSystem::StopRecording(int32_t device) {
    if (system_ == nullptr)
        return false;
    FMOD_System_RecordStop(system_, device);
    return true;
}

bool SoundSystem::IsRecording(int32_t device) {
    if (system_ == nullptr)
        return false;
    AudioBool recording = 0;
    FMOD_System_IsRecording(system_, device, &recording);
    return recording != 0;
}

int32_t SoundSystem::GetRecordPosition(int32_t device) {
    if (system_ == nullptr)
        return 0;
    uint32_t position = 0;
    FMOD_System_GetRecordPosition(system_, device, &position);
    return static_cast<int32_t>(position);
}
