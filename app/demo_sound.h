#pragma once
// The demo's sounds: a WAV tone the program makes (660 Hz, mono, 16-bit at 44.1 kHz, half of full
// scale, half a second) and an Ogg Vorbis tone (the audio tests' stereo fixture, 440 Hz left and
// 660 Hz right, built into the program), written as two SoundClips into a content file in both byte
// orders. The run loads both files, prints each clip's format, length and memory use, and plays the
// clips one after the other into the WAV writer output, then the Ogg tone once more through an
// OggDecoderSource feeding a clip of its own. Once the sound system has closed the output file, the
// program reads it back (through a FileStreamSource) and prints its peak and RMS levels.
//
//   SelectDemoSoundOutput(mode);          // before StartEngine: the output the system starts with
//   ... RunDemoSounds(store, folder, files) ... StopEngine();
//   AppendDemoSoundOutputReport(text);    // the closed file's levels

#include <cstdint>
#include <vector>

#include "app/program_options.h"
#include "core/memory/category_stl_allocator.h"
#include "services/audio/wav_reader.h"

class SerializedFileStore;
class SoundClip;
struct LoadedContentFile;

inline constexpr const char* kDemoSoundsFileName = "demo_sounds.lsf";
inline constexpr const char* kDemoSoundsSwappedFileName = "demo_sounds_swapped.lsf";
// Written into the folder the program runs in.
inline constexpr const char* kDemoSoundOutputFileName = "demo_sound_output.wav";
inline constexpr int kDemoSoundCount = 2;
inline constexpr int32_t kDemoToneRate = 44100;
inline constexpr double kDemoToneFrequency = 660.0;
inline constexpr double kDemoToneSeconds = 0.5;
inline constexpr double kDemoToneAmplitude = 0.5; // of full scale

// The bytes of the built-in Ogg Vorbis tone.
const uint8_t* DemoOggToneBytes(uint32_t* size);
// The WAV tone's file bytes.
std::vector<uint8_t> BuildDemoToneWav();

// The running program plays into the WAV writer; writing content needs no output at all.
void SelectDemoSoundOutput(ProgramMode mode);

// Builds both clips, writes them into the folder's two sound files (this machine's byte order and
// the other) and destroys them. False when a clip cannot be made (reported) or a file cannot be
// written.
bool WriteDemoSounds(const char* folder);

// Loads both sound files (their objects join files), prints the clips, tells whether the two loads
// agree, and plays the first file's clips in turn, then the Ogg tone once more through the decoder
// source. False when a file, a clip or a playback is missing, or the loads differ.
bool RunDemoSounds(SerializedFileStore& store, const char* folder, std::vector<LoadedContentFile>& files);

// Format, length and memory use of a loaded clip, on one line.
CoreString DescribeSoundClip(SoundClip& clip);

// 20 log10 of a level of full scale; minus infinity for silence.
double ToDecibels(double level);
// Every frame of a WAV file, as floats interleaved; info tells the format and the frames read.
bool ReadWavFileSamples(const char* path, WavInfo& info, std::vector<float>& samples);

// Peak and RMS of every sample of a 16-bit (or any readable) WAV file.
struct WavLevels {
    int32_t channels = 0;
    int32_t rate = 0;
    uint32_t frames = 0;
    double peak = 0.0;
    double rms = 0.0;
};
bool MeasureWavFile(const char* path, WavLevels& levels);
// The output file's name and levels, or why they cannot be read.
void AppendDemoSoundOutputReport(CoreString& out);
