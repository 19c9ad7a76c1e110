// KIT-STUB: every function answers "unsupported" until its owner builds it.
#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"
#include "services/sync/sync_lock.h"

// Answers 0 for every mode, so a caller that divides by the count or sizes a buffer from it has to
// deal with zero first.
int32_t AudioSpeakerModeChannels(int32_t) {
    return 0;
}
// The handle pointer is not written. A caller's variable keeps its old value, so start it at null
// and test the result before using it.
AudioResult FMOD_System_Create(AudioSystem**) {
    return kAudioErrUnsupported;
}
// The handle is not dereferenced, so null, stale and valid pointers all get the same answer.
AudioResult FMOD_System_Release(AudioSystem*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_SetOutput(AudioSystem*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetOutput(AudioSystem*, int32_t*) {
    return kAudioErrUnsupported;
}
// The count is left as it was, so a loop over the drivers has to be guarded by the result and not
// by the count.
AudioResult FMOD_System_GetNumDrivers(AudioSystem*, int32_t*) {
    return kAudioErrUnsupported;
}
// The name buffer is not even terminated here; it must not be read as a string unless the caller
// cleared it beforehand.
AudioResult FMOD_System_GetDriverInfo(AudioSystem*, int32_t, char*, int32_t, AudioGuid*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetDriverCaps(AudioSystem*, int32_t, int32_t*, int32_t*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_SetDriver(AudioSystem*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetDriver(AudioSystem*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_SetSpeakerMode(AudioSystem*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetSpeakerMode(AudioSystem*, int32_t*) {
    return kAudioErrUnsupported;
}
// Starts no thread and does not reach AudioStreamsStart, which agrees with
// AudioSystemIsInitialized answering false below.
AudioResult FMOD_System_Init(AudioSystem*, int32_t, uint32_t, void*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_Close(AudioSystem*) {
    return kAudioErrUnsupported;
}
// Mixes nothing and runs no callback, so a caller can invoke it each frame without any state
// moving on.
AudioResult FMOD_System_Update(AudioSystem*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_SetStreamBufferSize(AudioSystem*, uint32_t, uint32_t) {
    return kAudioErrUnsupported;
}
// The result code is the only sign that size and unit were not filled in;
// AudioSystemGetStreamBufferSize below has no such code.
AudioResult FMOD_System_GetStreamBufferSize(AudioSystem*, uint32_t*, uint32_t*) {
    return kAudioErrUnsupported;
}
// The function pointer is not kept, so nothing in this file calls back into the caller.
AudioResult FMOD_System_SetCallback(AudioSystem*, AudioSystemCallback) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_Set3DRolloffCallback(AudioSystem*, Audio3DRolloffCallback) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_Set3DSettings(AudioSystem*, float, float, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_Get3DSettings(AudioSystem*, float*, float*, float*) {
    return kAudioErrUnsupported;
}
// None of the vectors is read, so a null in any position changes nothing.
AudioResult FMOD_System_Set3DListenerAttributes(AudioSystem*, int32_t, const AudioVector*, const AudioVector*,
                                                const AudioVector*, const AudioVector*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_Get3DListenerAttributes(AudioSystem*, int32_t, AudioVector*, AudioVector*,
                                                AudioVector*, AudioVector*) {
    return kAudioErrUnsupported;
}
// Does not report the block size, although AudioSystemBlockFrames below answers 1024 for the
// library's own parts.
AudioResult FMOD_System_GetDSPBufferSize(AudioSystem*, uint32_t*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetSoftwareFormat(AudioSystem*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                          int32_t*) {
    return kAudioErrUnsupported;
}
// Neither word is written, whereas AudioSystemDspClock below gives its 0 as a return value.
AudioResult FMOD_System_GetDSPClock(AudioSystem*, uint32_t*, uint32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetChannelsPlaying(AudioSystem*, int32_t*) {
    return kAudioErrUnsupported;
}
// No channel starts and the channel pointer is not written. A variable reused from an earlier play
// keeps its old handle, so the result decides whether it may be used.
AudioResult FMOD_System_PlaySound(AudioSystem*, int32_t, AudioSound*, AudioBool, AudioChannel**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_PlayDSP(AudioSystem*, int32_t, AudioDsp*, AudioBool, AudioChannel**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_CreateChannelGroup(AudioSystem*, const char*, AudioChannelGroup**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_GetMasterChannelGroup(AudioSystem*, AudioChannelGroup**) {
    return kAudioErrUnsupported;
}
// The description is not read or retained, so it still belongs to the caller, who may let it go
// after the call.
AudioResult FMOD_System_CreateDSP(AudioSystem*, const AudioDspDescription*, AudioDsp**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_CreateDSPByType(AudioSystem*, int32_t, AudioDsp**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_CreateReverb(AudioSystem*, AudioReverb**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_System_SetReverbAmbientProperties(AudioSystem*, const AudioReverbProperties*) {
    return kAudioErrUnsupported;
}
// No handle is looked up, so the answer does not tell a finished channel from an invalid one.
AudioResult FMOD_Channel_Stop(AudioChannel*) {
    return kAudioErrUnsupported;
}
// The flag is not written. A loop that waits for it to turn false must also end on an error
// result, or it would spin on the caller's own initial value.
AudioResult FMOD_Channel_IsPlaying(AudioChannel*, AudioBool*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetPaused(AudioChannel*, AudioBool) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetPaused(AudioChannel*, AudioBool*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetMute(AudioChannel*, AudioBool) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetMute(AudioChannel*, AudioBool*) {
    return kAudioErrUnsupported;
}
// The value is dropped, not stored or clamped. After setting 0.5, FMOD_Channel_GetVolume into a
// variable holding 1.0 leaves it at 1.0.
AudioResult FMOD_Channel_SetVolume(AudioChannel*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetVolume(AudioChannel*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetPan(AudioChannel*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetPan(AudioChannel*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetFrequency(AudioChannel*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetFrequency(AudioChannel*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetPriority(AudioChannel*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetPriority(AudioChannel*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetMode(AudioChannel*, AudioMode) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetMode(AudioChannel*, AudioMode*) {
    return kAudioErrUnsupported;
}
// Neither number is checked against the sound's length, so an out-of-range position gets the same
// code as a good one.
AudioResult FMOD_Channel_SetPosition(AudioChannel*, uint32_t, uint32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetPosition(AudioChannel*, uint32_t*, uint32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_SetDelay(AudioChannel*, int32_t, uint32_t, uint32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetDelay(AudioChannel*, int32_t, uint32_t*, uint32_t*) {
    return kAudioErrUnsupported;
}
// The pointer is not retained, so whatever it refers to remains entirely the caller's to free.
AudioResult FMOD_Channel_SetUserData(AudioChannel*, void*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetUserData(AudioChannel*, void**) {
    return kAudioErrUnsupported;
}
// Group membership does not change, and neither the channel nor the group is touched.
AudioResult FMOD_Channel_SetChannelGroup(AudioChannel*, AudioChannelGroup*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_GetChannelGroup(AudioChannel*, AudioChannelGroup**) {
    return kAudioErrUnsupported;
}
// The sound pointer is not set to null on this path; preset it if the code afterwards tests it.
AudioResult FMOD_Channel_GetCurrentSound(AudioChannel*, AudioSound**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Set3DAttributes(AudioChannel*, const AudioVector*, const AudioVector*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DAttributes(AudioChannel*, AudioVector*, AudioVector*) {
    return kAudioErrUnsupported;
}
// The two distances are not compared with each other, so a reversed pair gets the same answer.
AudioResult FMOD_Channel_Set3DMinMaxDistance(AudioChannel*, float, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DMinMaxDistance(AudioChannel*, float*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Set3DConeSettings(AudioChannel*, float, float, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DConeSettings(AudioChannel*, float*, float*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Set3DConeOrientation(AudioChannel*, const AudioVector*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DConeOrientation(AudioChannel*, AudioVector*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Set3DPanLevel(AudioChannel*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DPanLevel(AudioChannel*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Set3DSpread(AudioChannel*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DSpread(AudioChannel*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Set3DDopplerLevel(AudioChannel*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Channel_Get3DDopplerLevel(AudioChannel*, float*) {
    return kAudioErrUnsupported;
}
// The array is not filled, not even with silence. A meter or display drawing from it should clear
// it first or skip drawing on error.
AudioResult FMOD_Channel_GetWaveData(AudioChannel*, float*, int32_t, int32_t) {
    return kAudioErrUnsupported;
}
// As with the wave data, the array keeps whatever the caller had in it.
AudioResult FMOD_Channel_GetSpectrum(AudioChannel*, float*, int32_t, int32_t, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_Release(AudioChannelGroup*) {
    return kAudioErrUnsupported;
}
// The group tree is not altered, so no check for a group being added beneath itself takes place.
AudioResult FMOD_ChannelGroup_AddGroup(AudioChannelGroup*, AudioChannelGroup*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_GetParentGroup(AudioChannelGroup*, AudioChannelGroup**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_SetVolume(AudioChannelGroup*, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_GetVolume(AudioChannelGroup*, float*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_SetPaused(AudioChannelGroup*, AudioBool) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_GetPaused(AudioChannelGroup*, AudioBool*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_SetMute(AudioChannelGroup*, AudioBool) {
    return kAudioErrUnsupported;
}
// The buffer is left unterminated, as in FMOD_System_GetDriverInfo.
AudioResult FMOD_ChannelGroup_GetName(AudioChannelGroup*, char*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_GetNumChannels(AudioChannelGroup*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_GetNumGroups(AudioChannelGroup*, int32_t*) {
    return kAudioErrUnsupported;
}
// The connection pointer is not written, and the effect is not attached to the group.
AudioResult FMOD_ChannelGroup_AddDSP(AudioChannelGroup*, AudioDsp*, AudioDspConnection**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_ChannelGroup_GetNumDSPs(AudioChannelGroup*, int32_t*) {
    return kAudioErrUnsupported;
}
// Frees nothing, so the caller must not take the call as proof that the effect is gone.
AudioResult FMOD_DSP_Release(AudioDsp*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_Remove(AudioDsp*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_SetBypass(AudioDsp*, AudioBool) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_GetBypass(AudioDsp*, AudioBool*) {
    return kAudioErrUnsupported;
}
// The index is not examined, so an index out of range gets kAudioErrUnsupported and not the
// kAudioErrInvalidParam that AudioEffectProcessor promises.
AudioResult FMOD_DSP_SetParameter(AudioDsp*, int32_t, float) {
    return kAudioErrUnsupported;
}
// Both outputs, the float and the text, keep their earlier contents.
AudioResult FMOD_DSP_GetParameter(AudioDsp*, int32_t, float*, char*, int32_t) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_GetNumParameters(AudioDsp*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_GetType(AudioDsp*, int32_t*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_SetUserData(AudioDsp*, void*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_GetUserData(AudioDsp*, void**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_DSP_GetSystemObject(AudioDsp*, AudioSystem**) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Reverb_Release(AudioReverb*) {
    return kAudioErrUnsupported;
}
// Neither the position nor the distances reach BlendReverbZones from here.
AudioResult FMOD_Reverb_Set3DAttributes(AudioReverb*, const AudioVector*, float, float) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Reverb_Get3DAttributes(AudioReverb*, AudioVector*, float*, float*) {
    return kAudioErrUnsupported;
}
// The properties are not copied, so a later FMOD_Reverb_GetProperties has nothing to give back.
AudioResult FMOD_Reverb_SetProperties(AudioReverb*, const AudioReverbProperties*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Reverb_GetProperties(AudioReverb*, AudioReverbProperties*) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Reverb_SetActive(AudioReverb*, AudioBool) {
    return kAudioErrUnsupported;
}
AudioResult FMOD_Reverb_GetActive(AudioReverb*, AudioBool*) {
    return kAudioErrUnsupported;
}
AudioResult AudioLibrary::PreCreateSetting(int32_t) {
    return kAudioErrUnsupported;
}
// Being void, this gives the caller no sign that the value was dropped: whatever is passed,
// GetDefaultOutput still answers 0.
void AudioLibrary::SetDefaultOutput(int32_t) {}
int32_t AudioLibrary::GetDefaultOutput() {
    return 0;
}
// The path is not read, so null is accepted like any other pointer.
void AudioLibrary::SetWavWriterPath(const char*) {}
void AudioLibrary::SetSteppedFramesPerUpdate(uint32_t) {}
void AudioLibrary::SetTestDrivers(const std::vector<TestDriver>&) {}
void AudioLibrary::TriggerDeviceListChange() {}
// Nothing is recorded, in keeping with AudioLibraryEnter below, which answers kAudioOk for every
// function name.
void AudioLibrary::InjectResult(const char*, AudioResult, int32_t) {}
void AudioLibrary::ClearInjectedResults() {}
void AudioLibrary::EnableCallLog(bool) {}
// Gives a fresh empty list on each call, so callers can iterate over it without a check.
std::vector<std::string> AudioLibrary::TakeCallLog() {
    return {};
}
// Renders no frames and leaves the DSP clock at 0, whatever count is asked for.
AudioResult AudioLibrary::RenderFrames(AudioSystem*, uint32_t) {
    return kAudioErrUnsupported;
}
AudioResult AudioLibrary::SetDspClock(AudioSystem*, uint32_t, uint32_t) {
    return kAudioErrUnsupported;
}
// The vector is neither cleared nor filled, so samples from an earlier call remain in it; check
// the result before reading its size.
AudioResult AudioLibrary::TakeRenderedOutput(AudioSystem*, std::vector<float>*, int32_t*) {
    return kAudioErrUnsupported;
}
void AudioLibrary::ResetSettings() {}

// A function-local static is built once, on first use, even when several threads arrive together,
// and every caller gets the same lock.
SyncLock& AudioLibraryLock() {
    static SyncLock lock;
    return lock;
}
// kAudioOk means "nothing injected", so the guard at the top of a public call lets it continue.
// The variable arguments are never read, so no va_start is needed.
AudioResult AudioLibraryEnter(const char*, const char*, ...) {
    return kAudioOk;
}
// Every handle, null included, gets the same text, so names from here cannot tell two objects
// apart.
std::string AudioLibraryHandleName(const void*) {
    return "#0";
}
// False for every pointer, without dereferencing it, so a caller that checks first takes its
// dead-handle path.
bool AudioSystemIsLive(const AudioSystem*) {
    return false;
}
bool AudioSystemIsInitialized(const AudioSystem*) {
    return false;
}
// Must stay non-zero for anyone dividing by it: one block of 1024 frames at 48000 a second lasts
// about 21.3 ms.
uint32_t AudioSystemMixRate(const AudioSystem*) {
    return 48000;
}
uint32_t AudioSystemBlockFrames(const AudioSystem*) {
    return 1024;
}
// Leaves both outputs untouched and has no result to say so; callers need to preset size and unit
// before the call.
void AudioSystemGetStreamBufferSize(const AudioSystem*, uint32_t*, uint32_t*) {}
// Constant, so the difference between two readings is 0 and a wait for the clock to advance would
// not finish.
uint64_t AudioSystemDspClock(const AudioSystem*) {
    return 0;
}
// FMOD_System_PlaySound above starts no channel, so there is none to end when a sound goes away.
void AudioSystemEndChannelsOfSound(AudioSystem*, AudioSound*) {}
