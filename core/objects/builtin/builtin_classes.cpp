/*
 * Runs the init hook of every listed class, the step that opens class start-up. A hook made by
 * LODESTAR_IMPLEMENT_CLASS only records callbacks: BuildClassTables registers the classes later,
 * and RunPostInitCallbacks follows once message ids exist. StartObjectRuntime keeps that order. A
 * base class left out of the list could still be registered through the chain of a derived class,
 * but its post-init and clean-up callbacks would not be recorded here. Naming the hooks also makes
 * each listed class a link dependency, whether or not other code refers to it.
 */
#include "core/objects/builtin/builtin_classes.h"

#include "animation/keyframe/clip_asset_base.h"
#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/playback_manager.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "audio/chorus_effect.h"
#include "audio/distortion_effect.h"
#include "audio/echo_effect.h"
#include "audio/high_pass_effect.h"
#include "audio/low_pass_effect.h"
#include "audio/reverb_effect.h"
#include "audio/reverb_region.h"
#include "audio/sound_clip.h"
#include "audio/sound_emitter.h"
#include "audio/sound_listener.h"
#include "audio/sound_system.h"
#include "core/entities/enableable_component.h"
#include "core/entities/entity_component.h"
#include "core/entities/rigid_body_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/global_manager_base.h"
#include "core/managers/manager_base.h"
#include "core/managers/scene_manager_base.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/named_asset.h"
#include "core/scripting/script_code.h"
#include "core/scripting/script_component.h"
#include "core/tags_layers/tag_layer_registry.h"
#include "services/materials/material.h"
#include "services/render_core/renderer_component.h"

namespace {

using InitHook = TypeId (*)();

// One line per class. The order does not matter: callbacks are recorded by TypeId, and each
// register function registers its base first. BaseObject has no hook; its derived classes register
// it on demand. Add a class by including its header above and listing its init hook here.
const InitHook kInitHooks[] = {
    &ExtendedObject::InitExtendedObjectClass,
    &NamedAsset::InitNamedAssetClass,
    &ManagerBase::InitManagerBaseClass,
    &SceneManagerBase::InitSceneManagerBaseClass,
    &GlobalManagerBase::InitGlobalManagerBaseClass,
    &TagLayerRegistry::InitTagLayerRegistryClass,
    &SceneEntity::InitSceneEntityClass,
    &EntityComponent::InitEntityComponentClass,
    &EnableableComponent::InitEnableableComponentClass,
    &TransformComponent::InitTransformComponentClass,
    &RendererComponent::InitRendererComponentClass,
    &Material::InitMaterialClass,
    &ClipAssetBase::InitClipAssetBaseClass,
    &KeyframeClip::InitKeyframeClipClass,
    &ScriptCode::InitScriptCodeClass,
    &ScriptComponent::InitScriptComponentClass,
    &ClipPlayerComponent::InitClipPlayerComponentClass,
    &PlaybackManager::InitPlaybackManagerClass,
    &RigAsset::InitRigAssetClass,
    &ControllerAsset::InitControllerAssetClass,
    &RegisterAnimationStateComponentClass,
    &RigidBodyComponent::InitRigidBodyComponentClass,
    &SoundSystem::InitSoundSystemClass,
    &SoundClip::InitSoundClipClass,
    &ReverbRegion::InitReverbRegionClass,
    &SoundEmitter::InitSoundEmitterClass,
    &SoundListener::InitSoundListenerClass,
    &LowPassEffect::InitLowPassEffectClass,
    &HighPassEffect::InitHighPassEffectClass,
    &EchoEffect::InitEchoEffectClass,
    &DistortionEffect::InitDistortionEffectClass,
    &ChorusEffect::InitChorusEffectClass,
    &ReverbEffect::InitReverbEffectClass,
};

} // namespace

int32_t RegisterBuiltinClasses() {
    // Set before the first hook runs. The count is a fixed constant, not derived from the list: it
    // is 221 while the list holds 33 hooks, so adding an entry does not change it.
    SetClassCount(kBuiltinClassCount);
    int32_t called = 0;
    for (InitHook hook : kInitHooks) {
        // The returned TypeId is dropped; what counts is the hook's side effect, the callbacks
        // recorded under that id.
        hook();
        ++called;
    }
    // Equals the length of the list, since no hook is skipped; StartObjectRuntime does not use the
    // number.
    return called;
}
