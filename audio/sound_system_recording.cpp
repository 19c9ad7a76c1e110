// KIT-STUB (lis-rec): recording from capture devices into new sound clips.
#include "audio/sound_system.h"

CoreVector<CoreString> SoundSystem::BuildRecordDeviceMap() {
    return CoreVector<CoreString>();
}

int32_t SoundSystem::FindRecordDevice(const char*) {
    return 0;
}

void SoundSystem::GetRecordDriverCaps(int32_t, int32_t*, int32_t*) {}

AudioSound* SoundSystem::CreateRecordSound(int32_t, float, int32_t) {
    return nullptr;
}

ObjectId SoundSystem::StartRecordingToClip(int32_t, bool, float, int32_t) {
    return 0;
}

bool SoundSystem::StopRecording(int32_t) {
    return true;
}

bool SoundSystem::IsRecording(int32_t) {
    return false;
}

int32_t SoundSystem::GetRecordPosition(int32_t) {
    return 0;
}

RecordFormat RecordFormatFromCaps(int32_t) {
    return {kAudioFormatPcm16, 2};
}

void ReportAudioError(const char*, AudioResult) {}
