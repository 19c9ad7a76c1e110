#pragma once
// The manager table: the process-wide managers (sound system, playback manager, tag and layer
// registry, input-side manager and the engine's other settings managers) reachable by slot. Each
// of the 23 slots has a fixed class name; the TypeIds of those classes are looked up once at
// start-up, after the class tables are built. Slots are filled by the code that creates each
// manager and emptied when the manager is destroyed (see ManagerBase).

#include <cstdint>

#include "core/objects/object_id.h"

class ManagerBase;

// The slots other code reads by number.
enum ManagerSlot : int32_t {
    kManagerSlotInput = 1,     // the input-side manager
    kManagerSlotTagLayers = 2, // TagLayerRegistry
    kManagerSlotSound = 3,     // SoundSystem
    kManagerSlotPlayback = 8,  // PlaybackManager
};

inline constexpr int32_t kManagerSlotCount = 23;

// The class name each slot holds; a manager class registers under the name of its slot so that
// ResolveTypeIds finds it.
inline constexpr const char* kManagerSlotClassNames[kManagerSlotCount] = {
    "PlayerSettings",        // 0
    "InputManager",          // 1
    "TagLayerRegistry",      // 2
    "SoundSystem",           // 3
    "TimeManager",           // 4
    "BuildSettings",         // 5
    "GraphicsSettings",      // 6
    "QualitySettings",       // 7
    "PlaybackManager",       // 8
    "PhysicsManager",        // 9
    "NetworkManager",        // 10
    "ScriptExecutionOrder",  // 11
    "ResourceManager",       // 12
    "DelayedCallManager",    // 13
    "NavigationSettings",    // 14
    "ScriptManager",         // 15
    "CursorManager",         // 16
    "StreamingManager",      // 17
    "ShaderSettings",        // 18
    "LightingSettings",      // 19
    "TextRenderingSettings", // 20
    "PhysicsSettings2D",     // 21
    "ClusterInputManager",   // 22
};

class ManagerTable {
public:
    constexpr ManagerTable() : managers_{}, typeIds_{} {
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            typeIds_[slot] = -1;
    }

    // A slot outside 0..22 is reported and left alone.
    void Set(int32_t slot, ManagerBase* manager);
    // Null for an empty slot and for a slot outside 0..22.
    ManagerBase* Get(int32_t slot) const { return IsValidSlot(slot) ? managers_[slot] : nullptr; }
    // The 23 pointers.
    ManagerBase* const* GetBase() const { return managers_; }
    // The resolved TypeId of the slot's class, -1 when it is not registered or not resolved yet.
    TypeId GetTypeId(int32_t slot) const { return IsValidSlot(slot) ? typeIds_[slot] : -1; }

    // Sets every TypeId to -1, then looks each slot's class name up by exact name, in slot order.
    void ResolveTypeIds();
    // Empties every slot that holds the manager (a manager may sit in several).
    void ForgetManager(const ManagerBase* manager);

    static constexpr bool IsValidSlot(int32_t slot) { return slot >= 0 && slot < kManagerSlotCount; }
    static const char* SlotClassName(int32_t slot) {
        return IsValidSlot(slot) ? kManagerSlotClassNames[slot] : "";
    }

private:
    ManagerBase* managers_[kManagerSlotCount];
    TypeId typeIds_[kManagerSlotCount];
};

static_assert(sizeof(void*) != 4 || sizeof(ManagerTable) == 23 * 4 * 2,
              "23 manager pointers followed by 23 TypeIds");

// The process-wide table.
ManagerTable& GetManagerTable();

// The manager in a slot of the process-wide table, or null.
ManagerBase* GetManagerFromSlot(int32_t slot);
// The same lookup under the name other code calls it by.
ManagerBase* GetGlobalManager(int32_t slot);

// Resolves the process-wide table's TypeIds; run once after the class tables are built.
void ResolveManagerTableTypeIds();
