// KIT-STUB: every function answers "unsupported" until its owner builds it.
#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"

AudioResult FMOD_System_CreateSound(AudioSystem*, const char*, AudioMode, AudioCreateSoundInfo*,
                                    AudioSound**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_CreateStream(AudioSystem*, const char*, AudioMode, AudioCreateSoundInfo*,
                                     AudioSound**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetRecordNumDrivers(AudioSystem*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetRecordDriverInfo(AudioSystem*, int32_t, char*, int32_t, AudioGuid*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetRecordDriverCaps(AudioSystem*, int32_t, int32_t*, int32_t*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_RecordStart(AudioSystem*, int32_t, AudioSound*, AudioBool) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_RecordStop(AudioSystem*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_IsRecording(AudioSystem*, int32_t, AudioBool*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetRecordPosition(AudioSystem*, int32_t, uint32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_Release(AudioSound*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetSystemObject(AudioSound*, AudioSystem**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_SetMode(AudioSound*, AudioMode) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetMode(AudioSound*, AudioMode*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_SetUserData(AudioSound*, void*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetUserData(AudioSound*, void**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetFormat(AudioSound*, int32_t*, int32_t*, int32_t*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_SetDefaults(AudioSound*, float, float, float, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetDefaults(AudioSound*, float*, float*, float*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetLength(AudioSound*, uint32_t*, uint32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_Lock(AudioSound*, uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_Unlock(AudioSound*, void*, void*, uint32_t, uint32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_GetMemoryInfo(AudioSound*, uint32_t, uint32_t, uint32_t*, void*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_ReadData(AudioSound*, void*, uint32_t, uint32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Sound_SeekData(AudioSound*, uint32_t) {
    return kAudioErrUnsupported;
}
void AudioLibrary::AddRecordInput(const RecordInput&) {}
void AudioLibrary::ClearRecordInputs() {}

bool AudioSoundIsLive(const AudioSound*) {
    return false;
}
AudioSystem* AudioSoundSystem(const AudioSound*) {
    return nullptr;
}
bool AudioSoundIsStream(const AudioSound*) {
    return false;
}
int32_t AudioSoundChannels(const AudioSound*) {
    return 0;
}
uint32_t AudioSoundLengthFrames(const AudioSound*) {
    return 0;
}
AudioMode AudioSoundMode(const AudioSound*) {
    return 0;
}
void AudioSoundDefaults(const AudioSound*, float*, float*, float*, int32_t*) {}
std::unique_ptr<AudioSoundCursor> AudioSoundOpenCursor(AudioSound*) {
    return nullptr;
}
void AudioStreamsStart(AudioSystem*) {}
void AudioStreamsStop(AudioSystem*) {}
void AudioRecordingAdvance(AudioSystem*, uint32_t) {}
void AudioSoundsReleaseAll(AudioSystem*) {}
