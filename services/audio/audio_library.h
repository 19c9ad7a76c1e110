#pragma once
// The audio library: our own software mixer behind the C-style interface the sound code calls.
//
//   AudioSystem* system = nullptr;
//   FMOD_System_Create(&system);
//   FMOD_System_Init(system, 100, 0, nullptr);           // output chosen before, by SetOutput
//   AudioSound* sound = nullptr;
//   AudioCreateSoundInfo info = {};
//   info.size = sizeof(info);
//   info.length = byteCount;
//   FMOD_System_CreateSound(system, bytes, FMOD_OPENMEMORY | FMOD_2D, &info, &sound);
//   AudioChannel* channel = nullptr;
//   FMOD_System_PlaySound(system, -1, sound, false, &channel);
//   ... FMOD_System_Update(system) once a frame ...
//
// Every call answers an AudioResult. Calls on a null handle answer kAudioErrInvalidParam; calls on a
// channel that ended, was stopped or lost its sound answer kAudioErrInvalidHandle at once and write
// none of their outputs (FMOD_Channel_GetUserData alone still answers until the channel's slot is
// reused). System calls before FMOD_System_Init that need a running mixer answer
// kAudioErrUninitialized. Output arguments are optional (null: not written) unless a call says
// otherwise.
//
// Threads: one re-entrant lock guards the whole state; any thread may call in. The library's own
// threads (the mixer of a paced output, the stream thread) call the user's callbacks while holding
// it, so a callback may call back in. The file and PCM callbacks of streams are the exception: they
// run on the stream thread outside the lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ----------------------------------------------------------------------------------------------
// Handles (opaque)

struct AudioSystem;
struct AudioSound;
struct AudioChannel;
struct AudioChannelGroup;
struct AudioDsp;
struct AudioDspConnection;
struct AudioReverb;

using AudioResult = int32_t;
using AudioBool = int32_t; // 0 false, anything else true
using AudioMode = uint32_t;

struct AudioVector {
    float x;
    float y;
    float z;
};

struct AudioGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// ----------------------------------------------------------------------------------------------
// Results. The six codes the sound code tests keep their meaning; the others are ours (all below 96).

inline constexpr AudioResult kAudioOk = 0;
inline constexpr AudioResult kAudioErrChannelAlloc = 10; // no free channel and none could be stolen
inline constexpr AudioResult kAudioErrFileBad = 19;      // a file that cannot be read as asked
inline constexpr AudioResult kAudioErrFileCouldNotSeek = 20;
inline constexpr AudioResult kAudioErrFileEof = 22;
inline constexpr AudioResult kAudioErrFileNotFound = 23;
inline constexpr AudioResult kAudioErrFormat = 25;      // not a format the library decodes
inline constexpr AudioResult kAudioErrInitialized = 35; // the call is only allowed before Init
inline constexpr AudioResult kAudioErrInvalidHandle = 36;
inline constexpr AudioResult kAudioErrInvalidParam = 37;
inline constexpr AudioResult kAudioErrInvalidPosition = 38;
inline constexpr AudioResult kAudioErrInvalidSpeakerMode = 39; // the output cannot render the mode
inline constexpr AudioResult kAudioErrMemory = 44;
inline constexpr AudioResult kAudioErrNeedsStream = 47;   // the call is for streams only
inline constexpr AudioResult kAudioErrNeedsSample = 48;   // the call is refused for streams
inline constexpr AudioResult kAudioErrOutputInit = 50;    // the output could not start
inline constexpr AudioResult kAudioErrUninitialized = 52; // the call needs FMOD_System_Init first
inline constexpr AudioResult kAudioErrNotReady = 54;
inline constexpr AudioResult kAudioErrRecord = 58; // recording failed or is not running
inline constexpr AudioResult kAudioErrUnsupported = 60;
inline constexpr AudioResult kAudioErrInternal = 90; // an injected failure with no other meaning

// ----------------------------------------------------------------------------------------------
// Modes (sound and channel)

inline constexpr AudioMode FMOD_DEFAULT = 0x0;
inline constexpr AudioMode FMOD_LOOP_OFF = 0x1;
inline constexpr AudioMode FMOD_LOOP_NORMAL = 0x2;
inline constexpr AudioMode FMOD_LOOP_BIDI = 0x4;
inline constexpr AudioMode FMOD_2D = 0x8;
inline constexpr AudioMode FMOD_3D = 0x10;
inline constexpr AudioMode FMOD_SOFTWARE = 0x40;
inline constexpr AudioMode FMOD_CREATESTREAM = 0x80;
inline constexpr AudioMode FMOD_CREATESAMPLE = 0x100;
inline constexpr AudioMode FMOD_CREATECOMPRESSEDSAMPLE = 0x200;
inline constexpr AudioMode FMOD_OPENUSER = 0x400;
inline constexpr AudioMode FMOD_OPENMEMORY = 0x800;
inline constexpr AudioMode FMOD_OPENRAW = 0x1000;
inline constexpr AudioMode FMOD_ACCURATETIME = 0x4000;
inline constexpr AudioMode FMOD_MPEGSEARCH = 0x8000;
inline constexpr AudioMode FMOD_3D_HEADRELATIVE = 0x40000;
inline constexpr AudioMode FMOD_3D_LOGROLLOFF = 0x100000;
inline constexpr AudioMode FMOD_3D_LINEARROLLOFF = 0x200000;
inline constexpr AudioMode FMOD_UNICODE = 0x1000000;
inline constexpr AudioMode FMOD_IGNORETAGS = 0x2000000;
inline constexpr AudioMode FMOD_3D_CUSTOMROLLOFF = 0x4000000;
inline constexpr AudioMode FMOD_OPENMEMORY_POINT = 0x10000000;

// Sample formats
inline constexpr int32_t kAudioFormatNone = 0;
inline constexpr int32_t kAudioFormatPcm8 = 1; // signed 8-bit in sound memory
inline constexpr int32_t kAudioFormatPcm16 = 2;
inline constexpr int32_t kAudioFormatPcm24 = 3;
inline constexpr int32_t kAudioFormatPcm32 = 4;
inline constexpr int32_t kAudioFormatFloat = 5;

// Time units
inline constexpr uint32_t kAudioTimeUnitMs = 1;
inline constexpr uint32_t kAudioTimeUnitPcm = 2;      // sample frames
inline constexpr uint32_t kAudioTimeUnitPcmBytes = 4; // decoded bytes
inline constexpr uint32_t kAudioTimeUnitRawBytes = 8; // encoded bytes

// Sound types
inline constexpr int32_t kAudioSoundTypeUnknown = 0;
inline constexpr int32_t kAudioSoundTypeMpeg = 13;
inline constexpr int32_t kAudioSoundTypeOggVorbis = 14;
inline constexpr int32_t kAudioSoundTypeRaw = 16;
inline constexpr int32_t kAudioSoundTypeUser = 19;
inline constexpr int32_t kAudioSoundTypeWav = 20;

// Output types (FMOD_System_SetOutput, before Init)
inline constexpr int32_t kAudioOutputAuto = 0; // the Win32 endpoint output where there is one, else no sound
inline constexpr int32_t kAudioOutputNoSound =
    2; // paced: mixes in real time and advances the clock, plays nothing
inline constexpr int32_t kAudioOutputWavWriter =
    3; // stepped: each Update renders a set frame count into a WAV file
inline constexpr int32_t kAudioOutputNoSoundStepped = 4; // stepped, plays nothing
inline constexpr int32_t kAudioOutputWin32 = 5; // paced: Core Audio endpoints, shared event-driven client
inline constexpr int32_t kAudioOutputTest = 6;  // stepped: the test drivers of AudioLibrary::SetTestDrivers

// Speaker modes: our channel layouts
inline constexpr int32_t kAudioSpeakerModeRaw = 0;      // 2 channels, no panning matrix
inline constexpr int32_t kAudioSpeakerModeMono = 1;     // 1
inline constexpr int32_t kAudioSpeakerModeStereo = 2;   // 2: L R
inline constexpr int32_t kAudioSpeakerModeQuad = 3;     // 4: L R BL BR
inline constexpr int32_t kAudioSpeakerModeSurround = 4; // 5: L R C BL BR
inline constexpr int32_t kAudioSpeakerMode5Point1 = 5;  // 6: L R C LFE BL BR
inline constexpr int32_t kAudioSpeakerMode7Point1 = 6;  // 8: L R C LFE BL BR SL SR
inline constexpr int32_t kAudioSpeakerModeMatrix = 7;   // 2: stereo carrying a surround matrix
inline constexpr int32_t kAudioSpeakerMode6Point1 = 8;  // 7: L R C LFE BL BR BC
inline constexpr int32_t kAudioSpeakerModeCount = 9;
// Output channels of a speaker mode; 0 for a mode outside 0..8.
int32_t AudioSpeakerModeChannels(int32_t speakerMode);

// Driver capability bits (FMOD_System_GetDriverCaps, FMOD_System_GetRecordDriverCaps), numbered as
// the sound code reads them: one bit per sample format the driver takes.
inline constexpr int32_t kAudioCapsMultichannel = 0x4;
inline constexpr int32_t kAudioCapsFormatPcm8 = 0x8;
inline constexpr int32_t kAudioCapsFormatPcm16 = 0x10;
inline constexpr int32_t kAudioCapsFormatPcm24 = 0x20;
inline constexpr int32_t kAudioCapsFormatPcm32 = 0x40;
inline constexpr int32_t kAudioCapsFormatFloat = 0x80;
inline constexpr int32_t kAudioCapsReverb = 0x2000;

// Delay types (FMOD_Channel_SetDelay)
inline constexpr int32_t kAudioDelayDspClockStart = 1; // the channel starts at that DSP clock
inline constexpr int32_t kAudioDelayDspClockEnd = 2;   // the channel stops at that DSP clock

// System callback types
inline constexpr int32_t kAudioCallbackDeviceListChanged = 0;

// Built-in DSP types (FMOD_System_CreateDSPByType)
inline constexpr int32_t kAudioDspTypeLowPass = 3;  // 0 cutoff Hz, 1 resonance
inline constexpr int32_t kAudioDspTypeHighPass = 5; // 0 cutoff Hz, 1 resonance
inline constexpr int32_t kAudioDspTypeEcho =
    6; // 0 delay ms, 1 decay ratio, 2 max channels, 3 dry mix, 4 wet mix
inline constexpr int32_t kAudioDspTypeDistortion = 8; // 0 level
inline constexpr int32_t kAudioDspTypeChorus =
    12; // 0 dry, 1..3 wet mixes, 4 delay ms, 5 rate Hz, 6 depth, 7 feedback
inline constexpr int32_t kAudioDspTypeSfxReverb =
    17; // 0 dry level, 1 room, 2 room HF, 3 decay time, 4 decay HF
        // ratio, 5 reflections, 6 reflections delay, 7 reverb,
        // 8 reverb delay, 9 diffusion, 10 density,
        // 11 HF reference, 12 room LF, 13 LF reference

// FFT windows (FMOD_Channel_GetSpectrum)
inline constexpr int32_t kAudioFftWindowRect = 0;
inline constexpr int32_t kAudioFftWindowTriangle = 1;
inline constexpr int32_t kAudioFftWindowHamming = 2;
inline constexpr int32_t kAudioFftWindowHanning = 3;
inline constexpr int32_t kAudioFftWindowBlackman = 4;
inline constexpr int32_t kAudioFftWindowBlackmanHarris = 5;

// Memory-info bits (FMOD_Sound_GetMemoryInfo)
inline constexpr uint32_t kAudioMemoryAll = 0xffffffffu;

// ----------------------------------------------------------------------------------------------
// Callbacks

using AudioSystemCallback = AudioResult (*)(AudioSystem* system, int32_t type, void* data1, void* data2);
using Audio3DRolloffCallback = float (*)(AudioChannel* channel, float distance);
using AudioFileOpenCallback = AudioResult (*)(const char* name, int32_t unicode, uint32_t* fileSize,
                                              void** handle, void** userData);
using AudioFileCloseCallback = AudioResult (*)(void* handle, void* userData);
using AudioFileReadCallback = AudioResult (*)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                              void* userData);
using AudioFileSeekCallback = AudioResult (*)(void* handle, uint32_t position, void* userData);
using AudioPcmReadCallback = AudioResult (*)(AudioSound* sound, void* data, uint32_t byteCount);
using AudioPcmSetPositionCallback = AudioResult (*)(AudioSound* sound, int32_t subSound, uint32_t position,
                                                    uint32_t unit);

struct AudioDspState;
using AudioDspCreateCallback = AudioResult (*)(AudioDspState* state);
using AudioDspReleaseCallback = AudioResult (*)(AudioDspState* state);
using AudioDspResetCallback = AudioResult (*)(AudioDspState* state);
// Input and output hold length frames of inChannels and outChannels interleaved floats; the output
// comes pre-filled with the input (a unit that writes nothing passes its input on).
using AudioDspReadCallback = AudioResult (*)(AudioDspState* state, float* input, float* output,
                                             uint32_t length, int32_t inChannels, int32_t outChannels);
using AudioDspSetPositionCallback = AudioResult (*)(AudioDspState* state, uint32_t position);
using AudioDspSetParameterCallback = AudioResult (*)(AudioDspState* state, int32_t index, float value);
using AudioDspGetParameterCallback = AudioResult (*)(AudioDspState* state, int32_t index, float* value,
                                                     char* valueText);

// What a custom DSP's callbacks receive.
struct AudioDspState {
    AudioDsp* instance; // the unit being run
    void* pluginData;   // free for the unit's own use
};

// ----------------------------------------------------------------------------------------------
// Records

// The extended creation record of FMOD_System_CreateSound. Zero every byte, then set size and the
// fields the kind of sound needs.
struct AudioCreateSoundInfo {
    int32_t size;        // 0: sizeof (136)
    uint32_t length;     // 4: bytes of memory data, of a user sound, or of the file range (0: to the end)
    uint32_t fileOffset; // 8: where the data starts in a file
    int32_t channels;    // 12: raw and user sounds
    int32_t defaultFrequency;             // 16: raw and user sounds
    int32_t format;                       // 20: raw and user sounds (kAudioFormat*)
    uint32_t decodeBufferSize;            // 24: frames a stream decodes at a time (0: the library's choice)
    uint32_t reserved28[4];               // 28
    AudioPcmReadCallback pcmReadCallback; // 44
    AudioPcmSetPositionCallback pcmSetPositionCallback; // 48
    uint32_t reserved52[4];                             // 52
    void* userData;                                     // 68: FMOD_Sound_GetUserData answers it
    int32_t suggestedSoundType;                         // 72: tried first when the data's type is guessed
    AudioFileOpenCallback fileOpen;                     // 76: with all four, the name goes to fileOpen
    AudioFileCloseCallback fileClose;                   // 80
    AudioFileReadCallback fileRead;                     // 84
    AudioFileSeekCallback fileSeek;                     // 88
    uint32_t reserved92[11];                            // 92
};

struct AudioDspParameterDescription {
    float minimum;
    float maximum;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

// The description of a custom DSP unit (FMOD_System_CreateDSP). A unit gets as many output channels
// as input channels; channels 0 means any.
struct AudioDspDescription {
    char name[32];                             // 0
    uint32_t version;                          // 32
    int32_t channels;                          // 36
    AudioDspCreateCallback create;             // 40
    AudioDspReleaseCallback release;           // 44
    AudioDspResetCallback reset;               // 48
    AudioDspReadCallback read;                 // 52
    AudioDspSetPositionCallback setPosition;   // 56
    int32_t parameterCount;                    // 60
    AudioDspParameterDescription* parameters;  // 64
    AudioDspSetParameterCallback setParameter; // 68
    AudioDspGetParameterCallback getParameter; // 72
    void* reserved76[3];                       // 76
    void* userData;                            // 88: FMOD_DSP_GetUserData answers it
};

// Reverb properties (levels in millibels, times in seconds, references in Hz, diffusion and density
// in percent).
struct AudioReverbProperties {
    int32_t instance;       // 0
    int32_t environment;    // 4: -1 custom
    float envDiffusion;     // 8
    int32_t room;           // 12
    int32_t roomHF;         // 16
    int32_t roomLF;         // 20
    float decayTime;        // 24
    float decayHFRatio;     // 28
    float decayLFRatio;     // 32
    int32_t reflections;    // 36
    float reflectionsDelay; // 40
    int32_t reverb;         // 44
    float reverbDelay;      // 48
    float modulationTime;   // 52
    float modulationDepth;  // 56
    float hfReference;      // 60
    float lfReference;      // 64
    float diffusion;        // 68
    float density;          // 72
    uint32_t flags;         // 76
};

static_assert(sizeof(void*) != 4 || sizeof(AudioCreateSoundInfo) == 136, "the creation record is 136 bytes");
static_assert(sizeof(void*) != 4 || offsetof(AudioCreateSoundInfo, fileOffset) == 8, "file offset at byte 8");
static_assert(sizeof(void*) != 4 || offsetof(AudioCreateSoundInfo, pcmReadCallback) == 44,
              "read callback at 44");
static_assert(sizeof(void*) != 4 || offsetof(AudioCreateSoundInfo, userData) == 68, "user data at 68");
static_assert(sizeof(void*) != 4 || offsetof(AudioCreateSoundInfo, fileOpen) == 76, "file callbacks at 76");
static_assert(sizeof(void*) != 4 || sizeof(AudioDspDescription) == 92, "the DSP description is 92 bytes");
static_assert(sizeof(void*) != 4 || offsetof(AudioDspDescription, read) == 52, "read callback at 52");
static_assert(sizeof(void*) != 4 || offsetof(AudioDspDescription, userData) == 88, "user data at 88");
static_assert(sizeof(AudioReverbProperties) == 80, "the reverb record is 80 bytes");
static_assert(offsetof(AudioReverbProperties, flags) == 76, "flags end the reverb record");

// ----------------------------------------------------------------------------------------------
// System

AudioResult FMOD_System_Create(AudioSystem** system);
AudioResult FMOD_System_Release(AudioSystem* system); // closes first; every handle of it dies
AudioResult FMOD_System_SetOutput(AudioSystem* system, int32_t outputType); // before Init
AudioResult FMOD_System_GetOutput(AudioSystem* system, int32_t* outputType);
AudioResult FMOD_System_GetNumDrivers(AudioSystem* system, int32_t* count);
AudioResult FMOD_System_GetDriverInfo(AudioSystem* system, int32_t id, char* name, int32_t nameLength,
                                      AudioGuid* guid);
AudioResult FMOD_System_GetDriverCaps(AudioSystem* system, int32_t id, int32_t* caps, int32_t* minFrequency,
                                      int32_t* speakerMode);
AudioResult FMOD_System_SetDriver(AudioSystem* system, int32_t driver);
AudioResult FMOD_System_GetDriver(AudioSystem* system, int32_t* driver);
AudioResult FMOD_System_SetSpeakerMode(AudioSystem* system, int32_t speakerMode); // before Init
AudioResult FMOD_System_GetSpeakerMode(AudioSystem* system, int32_t* speakerMode);
AudioResult FMOD_System_Init(AudioSystem* system, int32_t maxChannels, uint32_t flags, void* extraDriverData);
AudioResult FMOD_System_Close(AudioSystem* system); // the handle may Init again
AudioResult FMOD_System_Update(AudioSystem* system);
AudioResult FMOD_System_SetStreamBufferSize(AudioSystem* system, uint32_t size, uint32_t unit);
AudioResult FMOD_System_GetStreamBufferSize(AudioSystem* system, uint32_t* size, uint32_t* unit);
AudioResult FMOD_System_SetCallback(AudioSystem* system, AudioSystemCallback callback);
AudioResult FMOD_System_Set3DRolloffCallback(AudioSystem* system, Audio3DRolloffCallback callback);
AudioResult FMOD_System_Set3DSettings(AudioSystem* system, float dopplerScale, float distanceFactor,
                                      float rolloffScale);
AudioResult FMOD_System_Get3DSettings(AudioSystem* system, float* dopplerScale, float* distanceFactor,
                                      float* rolloffScale);
AudioResult FMOD_System_Set3DListenerAttributes(AudioSystem* system, int32_t listener,
                                                const AudioVector* position, const AudioVector* velocity,
                                                const AudioVector* forward, const AudioVector* up);
AudioResult FMOD_System_Get3DListenerAttributes(AudioSystem* system, int32_t listener, AudioVector* position,
                                                AudioVector* velocity, AudioVector* forward, AudioVector* up);
AudioResult FMOD_System_GetDSPBufferSize(AudioSystem* system, uint32_t* bufferLength, int32_t* bufferCount);
AudioResult FMOD_System_GetSoftwareFormat(AudioSystem* system, int32_t* sampleRate, int32_t* format,
                                          int32_t* outputChannels, int32_t* maxInputChannels,
                                          int32_t* resampleMethod, int32_t* bits);
AudioResult FMOD_System_GetDSPClock(AudioSystem* system, uint32_t* high, uint32_t* low);
// Holds the mixer off (it mixes under the same lock) until the matching unlock, so the caller may
// change what the library's callbacks read on the mixer's thread. Re-entrant; keep it short.
AudioResult FMOD_System_LockDSP(AudioSystem* system);
AudioResult FMOD_System_UnlockDSP(AudioSystem* system);
AudioResult FMOD_System_GetChannelsPlaying(AudioSystem* system, int32_t* channels);
AudioResult FMOD_System_CreateSound(AudioSystem* system, const char* nameOrData, AudioMode mode,
                                    AudioCreateSoundInfo* info, AudioSound** sound);
AudioResult FMOD_System_CreateStream(AudioSystem* system, const char* nameOrData, AudioMode mode,
                                     AudioCreateSoundInfo* info, AudioSound** sound);
// channelIndex -1: any free channel, stealing the least important one when all are busy.
AudioResult FMOD_System_PlaySound(AudioSystem* system, int32_t channelIndex, AudioSound* sound,
                                  AudioBool paused, AudioChannel** channel);
AudioResult FMOD_System_PlayDSP(AudioSystem* system, int32_t channelIndex, AudioDsp* dsp, AudioBool paused,
                                AudioChannel** channel);
AudioResult FMOD_System_CreateChannelGroup(AudioSystem* system, const char* name, AudioChannelGroup** group);
AudioResult FMOD_System_GetMasterChannelGroup(AudioSystem* system, AudioChannelGroup** group);
AudioResult FMOD_System_CreateDSP(AudioSystem* system, const AudioDspDescription* description,
                                  AudioDsp** dsp);
AudioResult FMOD_System_CreateDSPByType(AudioSystem* system, int32_t type, AudioDsp** dsp);
AudioResult FMOD_System_CreateReverb(AudioSystem* system, AudioReverb** reverb);
// The ambient reverb heard where no 3D reverb reaches.
AudioResult FMOD_System_SetReverbAmbientProperties(AudioSystem* system,
                                                   const AudioReverbProperties* properties);

// Recording
AudioResult FMOD_System_GetRecordNumDrivers(AudioSystem* system, int32_t* count);
AudioResult FMOD_System_GetRecordDriverInfo(AudioSystem* system, int32_t id, char* name, int32_t nameLength,
                                            AudioGuid* guid);
AudioResult FMOD_System_GetRecordDriverCaps(AudioSystem* system, int32_t id, int32_t* caps,
                                            int32_t* minFrequency, int32_t* maxFrequency);
// The sound is a user sample; the input fills it at the sound's rate as the DSP clock runs, wrapping
// when loop is set and stopping at its end otherwise.
AudioResult FMOD_System_RecordStart(AudioSystem* system, int32_t id, AudioSound* sound, AudioBool loop);
AudioResult FMOD_System_RecordStop(AudioSystem* system, int32_t id);
AudioResult FMOD_System_IsRecording(AudioSystem* system, int32_t id, AudioBool* recording);
AudioResult FMOD_System_GetRecordPosition(AudioSystem* system, int32_t id, uint32_t* position);

// ----------------------------------------------------------------------------------------------
// Sound

AudioResult FMOD_Sound_Release(AudioSound* sound); // its channels end
AudioResult FMOD_Sound_GetSystemObject(AudioSound* sound, AudioSystem** system);
AudioResult FMOD_Sound_SetMode(AudioSound* sound, AudioMode mode); // loop bits, 2D/3D
AudioResult FMOD_Sound_GetMode(AudioSound* sound, AudioMode* mode);
AudioResult FMOD_Sound_SetUserData(AudioSound* sound, void* userData);
AudioResult FMOD_Sound_GetUserData(AudioSound* sound, void** userData);
AudioResult FMOD_Sound_GetFormat(AudioSound* sound, int32_t* type, int32_t* format, int32_t* channels,
                                 int32_t* bits);
AudioResult FMOD_Sound_SetDefaults(AudioSound* sound, float frequency, float volume, float pan,
                                   int32_t priority);
AudioResult FMOD_Sound_GetDefaults(AudioSound* sound, float* frequency, float* volume, float* pan,
                                   int32_t* priority);
AudioResult FMOD_Sound_GetLength(AudioSound* sound, uint32_t* length, uint32_t unit);
// Sample data of a non-stream sound, in its own format. A range that passes the end wraps to the
// start: part 2 then holds the rest. Never returns more bytes than asked.
AudioResult FMOD_Sound_Lock(AudioSound* sound, uint32_t offset, uint32_t length, void** part1, void** part2,
                            uint32_t* length1, uint32_t* length2);
AudioResult FMOD_Sound_Unlock(AudioSound* sound, void* part1, void* part2, uint32_t length1,
                              uint32_t length2);
AudioResult FMOD_Sound_GetMemoryInfo(AudioSound* sound, uint32_t memoryBits, uint32_t eventMemoryBits,
                                     uint32_t* memoryUsed, void* details);
// Decodes from the read position (streams and samples opened for reading): read is set to the bytes given.
AudioResult FMOD_Sound_ReadData(AudioSound* sound, void* buffer, uint32_t length, uint32_t* read);
AudioResult FMOD_Sound_SeekData(AudioSound* sound, uint32_t pcmFrame);

// ----------------------------------------------------------------------------------------------
// Channel

AudioResult FMOD_Channel_Stop(AudioChannel* channel);
AudioResult FMOD_Channel_IsPlaying(AudioChannel* channel, AudioBool* playing);
AudioResult FMOD_Channel_SetPaused(AudioChannel* channel, AudioBool paused);
AudioResult FMOD_Channel_GetPaused(AudioChannel* channel, AudioBool* paused);
AudioResult FMOD_Channel_SetMute(AudioChannel* channel, AudioBool mute);
AudioResult FMOD_Channel_GetMute(AudioChannel* channel, AudioBool* mute);
AudioResult FMOD_Channel_SetVolume(AudioChannel* channel, float volume);
AudioResult FMOD_Channel_GetVolume(AudioChannel* channel, float* volume);
AudioResult FMOD_Channel_SetPan(AudioChannel* channel, float pan); // -1 left .. 1 right
AudioResult FMOD_Channel_GetPan(AudioChannel* channel, float* pan);
AudioResult FMOD_Channel_SetFrequency(AudioChannel* channel, float frequency);
AudioResult FMOD_Channel_GetFrequency(AudioChannel* channel, float* frequency);
AudioResult FMOD_Channel_SetPriority(AudioChannel* channel, int32_t priority); // 0 most important .. 256
AudioResult FMOD_Channel_GetPriority(AudioChannel* channel, int32_t* priority);
AudioResult FMOD_Channel_SetMode(AudioChannel* channel, AudioMode mode);
AudioResult FMOD_Channel_GetMode(AudioChannel* channel, AudioMode* mode);
AudioResult FMOD_Channel_SetPosition(AudioChannel* channel, uint32_t position, uint32_t unit);
AudioResult FMOD_Channel_GetPosition(AudioChannel* channel, uint32_t* position, uint32_t unit);
AudioResult FMOD_Channel_SetDelay(AudioChannel* channel, int32_t delayType, uint32_t high, uint32_t low);
AudioResult FMOD_Channel_GetDelay(AudioChannel* channel, int32_t delayType, uint32_t* high, uint32_t* low);
AudioResult FMOD_Channel_SetUserData(AudioChannel* channel, void* userData);
AudioResult FMOD_Channel_GetUserData(AudioChannel* channel, void** userData);
AudioResult FMOD_Channel_SetChannelGroup(AudioChannel* channel, AudioChannelGroup* group);
AudioResult FMOD_Channel_GetChannelGroup(AudioChannel* channel, AudioChannelGroup** group);
AudioResult FMOD_Channel_GetCurrentSound(AudioChannel* channel, AudioSound** sound);
AudioResult FMOD_Channel_Set3DAttributes(AudioChannel* channel, const AudioVector* position,
                                         const AudioVector* velocity);
AudioResult FMOD_Channel_Get3DAttributes(AudioChannel* channel, AudioVector* position, AudioVector* velocity);
AudioResult FMOD_Channel_Set3DMinMaxDistance(AudioChannel* channel, float minimum, float maximum);
AudioResult FMOD_Channel_Get3DMinMaxDistance(AudioChannel* channel, float* minimum, float* maximum);
// Angles in degrees, inside <= outside <= 360; outside volume 0..1.
AudioResult FMOD_Channel_Set3DConeSettings(AudioChannel* channel, float insideAngle, float outsideAngle,
                                           float outsideVolume);
AudioResult FMOD_Channel_Get3DConeSettings(AudioChannel* channel, float* insideAngle, float* outsideAngle,
                                           float* outsideVolume);
AudioResult FMOD_Channel_Set3DConeOrientation(AudioChannel* channel, const AudioVector* orientation);
AudioResult FMOD_Channel_Get3DConeOrientation(AudioChannel* channel, AudioVector* orientation);
AudioResult FMOD_Channel_Set3DPanLevel(AudioChannel* channel, float level); // 0 2D pan .. 1 full 3D
AudioResult FMOD_Channel_Get3DPanLevel(AudioChannel* channel, float* level);
AudioResult FMOD_Channel_Set3DSpread(AudioChannel* channel, float angle); // degrees 0..360
AudioResult FMOD_Channel_Get3DSpread(AudioChannel* channel, float* angle);
AudioResult FMOD_Channel_Set3DDopplerLevel(AudioChannel* channel, float level); // 0..5
AudioResult FMOD_Channel_Get3DDopplerLevel(AudioChannel* channel, float* level);
// The channel's own output of the last mixed block (after volume and 3D, before its group), one
// channel of it: the newest count samples.
AudioResult FMOD_Channel_GetWaveData(AudioChannel* channel, float* values, int32_t count,
                                     int32_t channelOffset);
// Magnitudes 0..1 of count bins (a power of two, 64..8192) over the newest count x 2 samples.
AudioResult FMOD_Channel_GetSpectrum(AudioChannel* channel, float* values, int32_t count,
                                     int32_t channelOffset, int32_t window);

// ----------------------------------------------------------------------------------------------
// Channel group

AudioResult FMOD_ChannelGroup_Release(AudioChannelGroup* group); // members go to the master group
AudioResult FMOD_ChannelGroup_AddGroup(AudioChannelGroup* group, AudioChannelGroup* child);
AudioResult FMOD_ChannelGroup_GetParentGroup(AudioChannelGroup* group, AudioChannelGroup** parent);
AudioResult FMOD_ChannelGroup_SetVolume(AudioChannelGroup* group, float volume);
AudioResult FMOD_ChannelGroup_GetVolume(AudioChannelGroup* group, float* volume);
AudioResult FMOD_ChannelGroup_SetPaused(AudioChannelGroup* group, AudioBool paused);
AudioResult FMOD_ChannelGroup_GetPaused(AudioChannelGroup* group, AudioBool* paused);
AudioResult FMOD_ChannelGroup_SetMute(AudioChannelGroup* group, AudioBool mute);
AudioResult FMOD_ChannelGroup_GetName(AudioChannelGroup* group, char* name, int32_t nameLength);
AudioResult FMOD_ChannelGroup_GetNumChannels(AudioChannelGroup* group, int32_t* count);
AudioResult FMOD_ChannelGroup_GetNumGroups(AudioChannelGroup* group, int32_t* count);
// Units run in the order added, first added first; a bypassed unit is skipped.
AudioResult FMOD_ChannelGroup_AddDSP(AudioChannelGroup* group, AudioDsp* dsp,
                                     AudioDspConnection** connection);
AudioResult FMOD_ChannelGroup_GetNumDSPs(AudioChannelGroup* group, int32_t* count);

// ----------------------------------------------------------------------------------------------
// DSP unit

AudioResult FMOD_DSP_Release(AudioDsp* dsp); // removed from wherever it runs first
AudioResult FMOD_DSP_Remove(AudioDsp* dsp);  // leaves its group's chain (and stops a channel playing it)
AudioResult FMOD_DSP_SetBypass(AudioDsp* dsp, AudioBool bypass);
AudioResult FMOD_DSP_GetBypass(AudioDsp* dsp, AudioBool* bypass);
AudioResult FMOD_DSP_SetParameter(AudioDsp* dsp, int32_t index, float value);
AudioResult FMOD_DSP_GetParameter(AudioDsp* dsp, int32_t index, float* value, char* valueText,
                                  int32_t valueTextLength);
AudioResult FMOD_DSP_GetNumParameters(AudioDsp* dsp, int32_t* count);
AudioResult FMOD_DSP_GetType(AudioDsp* dsp, int32_t* type); // 0 for a custom unit
AudioResult FMOD_DSP_SetUserData(AudioDsp* dsp, void* userData);
AudioResult FMOD_DSP_GetUserData(AudioDsp* dsp, void** userData);
AudioResult FMOD_DSP_GetSystemObject(AudioDsp* dsp, AudioSystem** system);

// ----------------------------------------------------------------------------------------------
// 3D reverb: a sphere heard fully inside the minimum distance, fading out to the maximum. The active
// reverbs are blended by the listener's position into the one reverb of the mix.

AudioResult FMOD_Reverb_Release(AudioReverb* reverb);
AudioResult FMOD_Reverb_Set3DAttributes(AudioReverb* reverb, const AudioVector* position,
                                        float minimumDistance, float maximumDistance);
AudioResult FMOD_Reverb_Get3DAttributes(AudioReverb* reverb, AudioVector* position, float* minimumDistance,
                                        float* maximumDistance);
AudioResult FMOD_Reverb_SetProperties(AudioReverb* reverb, const AudioReverbProperties* properties);
AudioResult FMOD_Reverb_GetProperties(AudioReverb* reverb, AudioReverbProperties* properties);
AudioResult FMOD_Reverb_SetActive(AudioReverb* reverb, AudioBool active);
AudioResult FMOD_Reverb_GetActive(AudioReverb* reverb, AudioBool* active);

// ----------------------------------------------------------------------------------------------
// Process-wide settings and the test surface. Settings apply to systems created or initialised
// after they are made; AudioLibrary::ResetSettings restores every default (tests call it).

namespace AudioLibrary {

// A setting of the original library's start-up; nothing here needs it.
AudioResult PreCreateSetting(int32_t value);

// The output a new system starts with (FMOD_System_SetOutput changes one system's).
void SetDefaultOutput(int32_t outputType);
int32_t GetDefaultOutput();
// The file the WAV writer output writes (UTF-8 path); default "lodestar_output.wav".
void SetWavWriterPath(const char* path);
// Frames a stepped output renders on every FMOD_System_Update; default 1024. 0: only RenderFrames mixes.
void SetSteppedFramesPerUpdate(uint32_t frames);

// A driver of the test output.
struct TestDriver {
    std::string name;
    int32_t caps = kAudioCapsFormatPcm16;
    int32_t speakerMode = kAudioSpeakerModeStereo; // the mode the driver reports
    uint32_t refusedModes = 0;                     // bit m set: FMOD_System_SetSpeakerMode(m) fails (39)
    AudioResult initResult = kAudioOk;             // what FMOD_System_Init answers on this driver
};
void SetTestDrivers(const std::vector<TestDriver>& drivers);

// A recording input every system offers, after the capture endpoints.
struct RecordInput {
    std::string name;
    int32_t caps = 0;
    int32_t minFrequency = 8000;
    int32_t maxFrequency = 48000;
    enum Kind : int32_t { kTone, kRamp } kind = kTone;
    float frequency = 440.0f; // tone: a sine of this frequency at amplitude; ramp: -1..1 over 1/frequency s
    float amplitude = 0.5f;
};
void AddRecordInput(const RecordInput& input);
void ClearRecordInputs();

// The endpoint list changed: every initialised system raises callback type 0 at its next Update.
void TriggerDeviceListChange();

// The next calls of the named function (its full name, "FMOD_System_Init") answer code without
// doing anything. calls < 0: every call until cleared.
void InjectResult(const char* function, AudioResult code, int32_t calls);
void ClearInjectedResults();

// A line per call into the library while enabled: "FMOD_Channel_SetVolume(0.5)" style, arguments
// as the call got them (handles as "#n" in creation order).
void EnableCallLog(bool enabled);
std::vector<std::string> TakeCallLog();

// Stepped outputs: mixes exactly frames frames now (in DSP-block steps, the last one short), as an
// Update would, advancing the DSP clock by frames.
AudioResult RenderFrames(AudioSystem* system, uint32_t frames);
// Sets the DSP clock (in output frames) of an initialised system.
AudioResult SetDspClock(AudioSystem* system, uint32_t high, uint32_t low);
// Stepped outputs keep what they rendered since the last take (interleaved, output channels), the
// newest minute of it at most, so a long run nobody takes from stays bounded.
AudioResult TakeRenderedOutput(AudioSystem* system, std::vector<float>* samples, int32_t* channels);

// Every setting above back to its default, injected results and the call log cleared.
void ResetSettings();

} // namespace AudioLibrary
