#include "audio/sound_system.h"

#include "services/log/log_service.h"
#include "services/strings/path_base_name.h"

// The library raises this from its own Update when the endpoints change: the first driver is
// taken again, so a vanished device gives way to whatever remains.
AudioResult SoundSystem::OnDeviceListChanged(AudioSystem* system, int32_t type, void* /*data1*/,
                                             void* /*data2*/) {
    if (type != kAudioCallbackDeviceListChanged)
        return kAudioOk;
    int32_t count = 0;
    AudioResult result = FMOD_System_GetNumDrivers(system, &count);
    if (result != kAudioOk || count == 0)
        return result;
    result = FMOD_System_SetDriver(system, 0);
    if (result != kAudioOk)
        LogMessageForObject(
            FormatToString("Sound devices changed: choosing the first output driver failed: %s",
                           AudioResultText(result))
                .c_str(),
            0, PathBaseName(__FILE__), kSoundSystemDeviceCallbackLine, kLogModeError, 0);
    return result;
}
