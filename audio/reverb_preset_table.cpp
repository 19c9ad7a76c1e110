#include "audio/reverb_preset_table.h"

#include <array>
#include <utility>

namespace {

// What sets one environment apart; the rest is common to every record.
struct Room {
    float envDiffusion;
    int32_t room;
    int32_t roomHF;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    uint32_t flags;
};

// Indoor spaces limit their HF decay by air absorption; open spaces have no walls to scale.
constexpr uint32_t kIndoorFlags = 0x3F;
constexpr uint32_t kOutdoorFlags = 0x1F;
constexpr float kHFReference = 5000.0f;
constexpr float kLFReference = 250.0f;

constexpr Room kRooms[kReverbPresetCount] = {
    // Off: nothing but the dry sound.
    {1.0f, -10000, -10000, 1.0f, 1.0f, -10000, 0.0f, -10000, 0.0f, 0.0f, 0.0f, kIndoorFlags},
    // Generic.
    {1.0f, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, kIndoorFlags},
    // Closet: soft walls close by.
    {0.6f, -1000, -6000, 0.17f, 0.10f, -1200, 0.001f, 210, 0.002f, 100.0f, 100.0f, kIndoorFlags},
    // Bathroom: hard tiles, bright and dense.
    {1.0f, -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, kIndoorFlags},
    // Small room.
    {1.0f, -1000, -450, 0.40f, 0.83f, -1650, 0.002f, 140, 0.003f, 100.0f, 100.0f, kIndoorFlags},
    // Living room: furnished, damped highs.
    {1.0f, -1000, -6000, 0.50f, 0.10f, -1380, 0.003f, -1150, 0.004f, 100.0f, 100.0f, kIndoorFlags},
    // Stone room.
    {1.0f, -1000, -300, 2.31f, 0.64f, -710, 0.012f, 80, 0.017f, 100.0f, 100.0f, kIndoorFlags},
    // Carpeted hallway.
    {1.0f, -1000, -4000, 0.30f, 0.10f, -1830, 0.002f, -1630, 0.030f, 100.0f, 100.0f, kIndoorFlags},
    // Hallway.
    {1.0f, -1000, -300, 1.49f, 0.59f, -1220, 0.007f, 440, 0.011f, 100.0f, 100.0f, kIndoorFlags},
    // Stone corridor.
    {1.0f, -1000, -240, 2.70f, 0.79f, -1210, 0.013f, 160, 0.020f, 100.0f, 100.0f, kIndoorFlags},
    // Sewer pipe: a long ringing tube.
    {0.8f, -1000, -1000, 2.81f, 0.14f, 430, 0.014f, 1020, 0.021f, 80.0f, 60.0f, kIndoorFlags},
    // Alley.
    {0.3f, -1000, -270, 1.49f, 0.86f, -1200, 0.007f, -300, 0.011f, 100.0f, 100.0f, kOutdoorFlags},
    // Parking garage.
    {1.0f, -1000, 0, 1.65f, 1.50f, -1360, 0.008f, -1150, 0.012f, 100.0f, 100.0f, kIndoorFlags},
    // Chapel.
    {1.0f, -1000, -500, 3.20f, 0.70f, -900, 0.020f, 100, 0.030f, 100.0f, 90.0f, kIndoorFlags},
    // Auditorium.
    {1.0f, -1000, -470, 4.32f, 0.59f, -1720, 0.020f, -610, 0.030f, 100.0f, 100.0f, kIndoorFlags},
    // Concert hall.
    {1.0f, -1000, -500, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, kIndoorFlags},
    // Cave: bare rock, no HF loss.
    {1.0f, -1000, 0, 2.91f, 1.30f, -600, 0.015f, -300, 0.022f, 100.0f, 100.0f, kOutdoorFlags},
    // Arena.
    {1.0f, -1000, -700, 7.24f, 0.33f, -1170, 0.020f, 40, 0.030f, 100.0f, 100.0f, kIndoorFlags},
    // Hangar.
    {1.0f, -1000, -1000, 10.05f, 0.23f, -600, 0.020f, 200, 0.030f, 100.0f, 100.0f, kIndoorFlags},
    // Cathedral: the longest tail under a roof.
    {1.0f, -1000, -800, 12.0f, 0.40f, -1300, 0.030f, 300, 0.040f, 100.0f, 100.0f, kIndoorFlags},
    // Forest: scattered, little late sound.
    {0.3f, -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -500, 0.088f, 79.0f, 100.0f, kOutdoorFlags},
    // City street.
    {0.5f, -1000, -800, 1.49f, 0.67f, -2270, 0.007f, -1700, 0.011f, 50.0f, 100.0f, kOutdoorFlags},
    // Quarry.
    {1.0f, -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, kOutdoorFlags},
    // Canyon: far walls, late echoes.
    {0.3f, -1000, -1500, 4.50f, 0.30f, -2000, 0.250f, -600, 0.090f, 30.0f, 100.0f, kOutdoorFlags},
    // Mountains.
    {0.3f, -1000, -2500, 1.49f, 0.21f, -2780, 0.300f, -1430, 0.100f, 27.0f, 100.0f, kOutdoorFlags},
    // Open plain: almost nothing comes back.
    {0.2f, -1000, -2000, 1.49f, 0.50f, -2460, 0.179f, -1930, 0.099f, 21.0f, 100.0f, kOutdoorFlags},
    // Wide valley: the faintest, slowest return.
    {0.2f, -1000, -2200, 2.00f, 0.40f, -3000, 0.300f, -2200, 0.100f, 15.0f, 100.0f, kOutdoorFlags},
};

constexpr AudioReverbProperties MakeRecord(int32_t index) {
    const Room& room = kRooms[index];
    return AudioReverbProperties{0,
                                 index,
                                 room.envDiffusion,
                                 room.room,
                                 room.roomHF,
                                 0,
                                 room.decayTime,
                                 room.decayHFRatio,
                                 1.0f,
                                 room.reflections,
                                 room.reflectionsDelay,
                                 room.reverb,
                                 room.reverbDelay,
                                 kReverbModulationTime,
                                 0.0f,
                                 kHFReference,
                                 kLFReference,
                                 room.diffusion,
                                 room.density,
                                 room.flags};
}

template <size_t... I> constexpr auto MakeTable(std::index_sequence<I...>) {
    return std::array<AudioReverbProperties, sizeof...(I)>{MakeRecord(static_cast<int32_t>(I))...};
}

constexpr std::array<AudioReverbProperties, kReverbPresetCount> kTable =
    MakeTable(std::make_index_sequence<kReverbPresetCount>());

} // namespace

const AudioReverbProperties& ReverbPresetTable::Get(int32_t index) {
    return kTable[static_cast<size_t>(index)];
}
