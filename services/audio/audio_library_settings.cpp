// The library's process-wide state: its lock, the settings of AudioLibrary::, the live handles with
// their call-log names, injected results and the call log.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "services/audio/audio_mixer_state.h"

namespace {

// One armed result, keyed by function name in the injected map, with the number of calls it still
// has to answer.
struct InjectedResult {
    AudioResult code = kAudioOk;
    int32_t calls = 0; // < 0: until cleared
};

// Everything here is guarded by AudioLibraryLock(). The small accessors below that take no lock
// themselves need a caller that already holds it.
struct LibraryState {
    int32_t defaultOutput = kAudioOutputAuto;
    std::string wavPath = "lodestar_output.wav";
    uint32_t steppedFrames = kAudioBlockFrames;
    std::vector<AudioLibrary::TestDriver> testDrivers;
    std::map<std::string, InjectedResult> injected;
    bool callLogEnabled = false;
    std::vector<std::string> callLog;
    std::unordered_map<const void*, uint32_t> names; // handle -> n of "#n"
    uint32_t nextName = 1;
    // Presence of the key is what counts; the bool is not consulted.
    std::unordered_map<const void*, bool> live;
    // Sixteen slots of 16 characters: "#" plus at most ten digits of a uint32_t and the terminator
    // needs 12.
    char nameText[16][16] = {};
    uint32_t nameTextNext = 0;
};

// Built on first use, so code running during static initialisation of another source file can call
// in without depending on initialisation order.
LibraryState& State() {
    static LibraryState state;
    return state;
}

} // namespace

SyncLock& AudioLibraryLock() {
    static SyncLock lock;
    return lock;
}

AudioResult AudioLibraryEnter(const char* function, const char* argumentFormat, ...) {
    SyncLockScope lock(AudioLibraryLock());
    LibraryState& state = State();
    // Arguments are formatted only while the log is on. vsnprintf cuts longer text to 255
    // characters plus the terminator.
    if (state.callLogEnabled) {
        char arguments[256] = {};
        va_list list;
        va_start(list, argumentFormat);
        vsnprintf(arguments, sizeof(arguments), argumentFormat, list);
        va_end(list);
        state.callLog.push_back(std::string(function) + "(" + arguments + ")");
    }
    auto found = state.injected.find(function);
    if (found == state.injected.end()) {
        return kAudioOk;
    }
    AudioResult code = found->second.code;
    // With calls = 2, the first call leaves 1 and the second reaches 0 and erases the entry. A
    // negative count skips the decrement and stays armed. The code is copied beforehand because
    // erase invalidates the iterator.
    if (found->second.calls > 0 && --found->second.calls == 0) {
        state.injected.erase(found);
    }
    return code;
}

// A handle gets its number the first time it is asked for, so asking is also what registers the
// name.
std::string AudioLibraryHandleName(const void* handle) {
    if (handle == nullptr) {
        return "null";
    }
    SyncLockScope lock(AudioLibraryLock());
    LibraryState& state = State();
    auto found = state.names.find(handle);
    if (found == state.names.end()) {
        found = state.names.emplace(handle, state.nextName++).first;
    }
    return "#" + std::to_string(found->second);
}

// The returned pointer stays good for 15 further calls; the sixteenth after it overwrites the same
// slot. Takes no lock around the ring, so the caller holds it.
const char* AudioLogName(const void* handle) {
    // A ring of texts, so that one log line may name several handles.
    LibraryState& state = State();
    char* text = state.nameText[state.nameTextNext++ % 16];
    snprintf(text, 16, "%s", AudioLibraryHandleName(handle).c_str());
    return text;
}

// Naming the handle at once makes the numbers follow creation order, not the order of first
// logging.
void AudioHandleAdd(const void* handle) {
    State().live[handle] = true;
    AudioLibraryHandleName(handle);
}

// The name goes too, so a later object at the same address gets a fresh number; nextName never
// steps back.
void AudioHandleRemove(const void* handle) {
    State().live.erase(handle);
    State().names.erase(handle);
}

// Compares the pointer value without dereferencing it, so a handle whose object is already gone
// can be tested.
bool AudioHandleIsLive(const void* handle) {
    return State().live.count(handle) != 0;
}

// Returns a reference to the stored list, which SetTestDrivers and ResetSettings change; keep the
// lock while reading it.
const std::vector<AudioLibrary::TestDriver>& AudioSettingsTestDrivers() {
    return State().testDrivers;
}

std::string AudioSettingsWavPath() {
    return State().wavPath;
}

uint32_t AudioSettingsSteppedFrames() {
    return State().steppedFrames;
}

AudioResult AudioLibrary::PreCreateSetting(int32_t) {
    return kAudioOk;
}

void AudioLibrary::SetDefaultOutput(int32_t outputType) {
    SyncLockScope lock(AudioLibraryLock());
    State().defaultOutput = outputType;
}

int32_t AudioLibrary::GetDefaultOutput() {
    SyncLockScope lock(AudioLibraryLock());
    return State().defaultOutput;
}

void AudioLibrary::SetWavWriterPath(const char* path) {
    SyncLockScope lock(AudioLibraryLock());
    // Null is stored as an empty path, because building a std::string from a null pointer is
    // undefined.
    State().wavPath = path != nullptr ? path : "";
}

void AudioLibrary::SetSteppedFramesPerUpdate(uint32_t frames) {
    SyncLockScope lock(AudioLibraryLock());
    State().steppedFrames = frames;
}

void AudioLibrary::SetTestDrivers(const std::vector<TestDriver>& drivers) {
    SyncLockScope lock(AudioLibraryLock());
    State().testDrivers = drivers;
}

// Only raises a flag on each live system; no driver list is re-read here.
void AudioLibrary::TriggerDeviceListChange() {
    SyncLockScope lock(AudioLibraryLock());
    for (AudioSystem* system : AudioLiveSystems()) {
        system->deviceChangePending = true;
    }
}

// A count of 0 is refused because AudioLibraryEnter would never count it down, making it permanent
// like a negative one. Injecting again for the same function replaces the earlier entry.
void AudioLibrary::InjectResult(const char* function, AudioResult code, int32_t calls) {
    if (function == nullptr || calls == 0) {
        return;
    }
    SyncLockScope lock(AudioLibraryLock());
    State().injected[function] = InjectedResult{code, calls};
}

void AudioLibrary::ClearInjectedResults() {
    SyncLockScope lock(AudioLibraryLock());
    State().injected.clear();
}

void AudioLibrary::EnableCallLog(bool enabled) {
    SyncLockScope lock(AudioLibraryLock());
    State().callLogEnabled = enabled;
}

std::vector<std::string> AudioLibrary::TakeCallLog() {
    SyncLockScope lock(AudioLibraryLock());
    std::vector<std::string> log;
    // The swap hands over the lines and leaves the stored log empty in one step, so no line is
    // returned twice.
    log.swap(State().callLog);
    return log;
}

// Live handles, their names and the name counter are left alone, so objects that outlive a reset
// stay valid and keep their "#n".
void AudioLibrary::ResetSettings() {
    SyncLockScope lock(AudioLibraryLock());
    LibraryState& state = State();
    state.defaultOutput = kAudioOutputAuto;
    state.wavPath = "lodestar_output.wav";
    state.steppedFrames = kAudioBlockFrames;
    state.testDrivers.clear();
    state.injected.clear();
    state.callLogEnabled = false;
    state.callLog.clear();
    ClearRecordInputs();
}
