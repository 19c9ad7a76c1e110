#pragma once
// A sound emitter made for one test and destroyed when its pointer goes (with the registry locked,
// as the engine destroys objects).

#include <memory>

#include "audio/sound_emitter.h"
#include "core/objects/object_registry.h"
#include "tests/support/script_scene.h"

struct EmitterDeleter {
    void operator()(SoundEmitter* emitter) const { DestroyObjectLocked(emitter); }
};
using EmitterPtr = std::unique_ptr<SoundEmitter, EmitterDeleter>;

// A registered emitter on no entity; the scene fixture's class registration must have run.
inline EmitterPtr NewEmitter() {
    return EmitterPtr(static_cast<SoundEmitter*>(ScriptSceneTest::NewObject(SoundEmitter::kTypeId)));
}
