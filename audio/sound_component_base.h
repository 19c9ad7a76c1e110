#pragma once
// SoundComponentBase (TypeId 180, abstract): the common base of the sound listener and emitter. It
// adds no fields; a new sound component starts enabled.

#include <cstdint>

#include "core/entities/enableable_component.h"

class SoundComponentBase : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(SoundComponentBase, EnableableComponent, 180)

public:
    SoundComponentBase(MemCategory category, int32_t creationMode);
    ~SoundComponentBase() override = default;
};
