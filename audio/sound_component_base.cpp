/*
 * Registers the abstract class and has its constructor switch a new component on through
 * SetEnabled.
 */
#include "audio/sound_component_base.h"

LODESTAR_IMPLEMENT_CLASS(SoundComponentBase, "SoundComponentBase", kClassAbstract, nullptr, nullptr)

SoundComponentBase::SoundComponentBase(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode) {
    SetEnabled(true);
}
