// AnimationStateComponent: registration, life cycle, settings and renderer visibility.

#include "animation/rig/animation_state_component.h"

#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/animation_batch.h"
#include "animation/rig/animation_update_manager.h"
#include "animation/rig/rig_asset.h"
#include "animation/runtime_core/state_step_lookups.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/math/crc32_table.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "services/log/log_service.h"
#include "services/render_core/renderer_component.h"

// Registers the component class and carries each component from loading through initialisation to
// cleanup, along with its settings and its view of renderer visibility. Initialize begins with
// Cleanup, builds the runtime blocks in the order they depend on each other and finishes by
// watching renderers. When it fails midway it returns false and leaves what it has built to the
// next Cleanup. Messages about a changed or destroyed asset lead to Cleanup, so blocks are dropped
// with the data they came from. Renderer callbacks feed visible_, and a change from hidden to
// visible asks for an immediate update.
LODESTAR_IMPLEMENT_CLASS_AT(AnimationStateComponent, "RigActor", kClassConcrete,
                            &AnimationStateComponentPostInit, &AnimationStateComponentCleanup,
                            kAnimationStateSourceName, kAnimationStateFactoryLine)

namespace {

constexpr const char* kClipWithoutBlobFormat =
    "The clip '%s' of this character's controller has no motion data; its states play nothing from it";

// The handler is registered for this component's type id, which is what permits the unchecked
// cast.
int32_t OnForwardedIntMessage(BaseObject* receiver, int32_t /*messageId*/, MessageData* data) {
    static_cast<AnimationStateComponent*>(receiver)->OnForwardedInt(data->IntValue());
    return 0;
}

// The controller, one of its clips or the rig changed or is going away: the blocks made from them
// go now, and the next batch initialises again.
int32_t OnAssetMessage(BaseObject* receiver, int32_t /*messageId*/, MessageData* /*data*/) {
    static_cast<AnimationStateComponent*>(receiver)->Cleanup();
    return 0;
}

TransformComponent* TransformOf(const AnimationStateComponent& component) {
    SceneEntity* entity = component.GetEntity();
    return entity != nullptr ? entity->GetTransform() : nullptr;
}

// A component without an entity counts as inactive.
bool EntityIsActive(const AnimationStateComponent& component) {
    SceneEntity* entity = component.GetEntity();
    return entity != nullptr && entity->IsActive();
}

} // namespace

// Keeps the sink and context that were in force, so scopes can nest: Initialize holds one while
// AllocateControllerMemory and BindLayerClips open their own.
RuntimeReportScope::RuntimeReportScope(AnimationStateComponent& component) {
    AnimationRuntimeCore::SetReportSink(&AnimationStateComponent::ReportRuntimeSink, &component, &previous_,
                                        &previousContext_);
}

// Puts the earlier sink back on every way out of the block, early returns included. Scopes have to
// end in reverse order of their start, as local variables do.
RuntimeReportScope::~RuntimeReportScope() {
    AnimationRuntimeCore::SetReportSink(previous_, previousContext_);
}

AnimationStateComponent* CreateAnimationStateComponent(MemCategory category, int32_t creationMode) {
    return static_cast<AnimationStateComponent*>(AnimationStateComponent::Factory(category, creationMode));
}

TypeId RegisterAnimationStateComponentClass() {
    return AnimationStateComponent::InitAnimationStateComponentClass();
}

// Runs once the class is registered. A changed and a destroyed asset share one handler because
// both call for the same cleanup.
void AnimationStateComponentPostInit() {
    MessageDispatchTable& table = MessageDispatchTable::Global();
    const TypeId type = AnimationStateComponent::kTypeId;
    table.RegisterHandler(type, ForwardedIntMessage, &OnForwardedIntMessage, kMessageParameterInt);
    table.RegisterHandler(type, AssetDataChangedMessage, &OnAssetMessage, kMessageParameterNone);
    table.RegisterHandler(type, AssetDestroyedMessage, &OnAssetMessage, kMessageParameterNone);
    AnimationUpdateManager::Create();
    BuildCrc32Table();
}

// Counterpart of the Create call in the post-init step. Code here that uses the manager tests
// Get() for null each time.
void AnimationStateComponentCleanup() {
    AnimationUpdateManager::Destroy();
}

// Both list indexes start at -1, meaning in no manager list, and the destructor relies on that.
// The component starts out hidden, with no runtime blocks, until Initialize runs. The two list
// nodes carry this, so whoever walks those lists can get back to the component.
AnimationStateComponent::AnimationStateComponent(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode), listAIndex_(-1), listBIndex_(-1), visible_(0),
      visibilityCulling_(kAnimationCullUnlessVisible), rig_(0), controller_(0), runtimeAllocator_(category),
      rigData_(nullptr), input_(nullptr), workspace_(nullptr), memory_(nullptr), output_(nullptr),
      controllerData_(nullptr), controllerMemory_(nullptr), clipTable_(nullptr), bindingTable_(nullptr),
      bindingCounts_(nullptr), boundLayerCount_(0), rootMotionDeltaRotation_(Float4::IdentityRotation()),
      bodyWorldRotation_(Float4::IdentityRotation()), alignmentStartTime_(kNoRootAlignment),
      alignmentTargetRotation_(Float4::IdentityRotation()), alignmentPositionMask_(1.0f, 1.0f, 1.0f),
      alignmentRotationWeight_(0.0f), completeAlignmentOnNextStep_(0), rootMotionEnabled_(true),
      secondList_(false), playbackRate_(1.0f), pendingInputFlag_(0), pendingInputValue_(0.0f),
      boundTransforms_(kMemCategoryGrowArray), boundJointIndexes_(kMemCategoryGrowArray),
      watchedRenderers_(kMemCategoryGrowArray), controllerUserNode_(this), rigLink_(this, &OnRigMessage) {}

AnimationStateComponent::~AnimationStateComponent() {
    // A component destroyed without being deactivated first must not stay in a manager list.
    if (listAIndex_ != -1 || listBIndex_ != -1) {
        if (AnimationUpdateManager* manager = AnimationUpdateManager::Get())
            manager->RemoveComponent(this);
    }
    // Has to precede the destruction of the arrays below, because Cleanup walks watchedRenderers_
    // to take its callbacks back from the renderers.
    Cleanup();
    UnlinkControllerUser();
    watchedRenderers_.Destroy();
    boundJointIndexes_.Destroy();
    boundTransforms_.Destroy();
}

// --- Life cycle ---------------------------------------------------------------------------------

bool AnimationStateComponent::Initialize() {
    using namespace AnimationRuntimeCore;
    // Starting from nothing allows repeated calls, for instance after a new rig or controller was
    // set, without keeping blocks or list links from the last run.
    Cleanup();
    RigAsset* rig = GetRig();
    if (rig == nullptr)
        return false;
    // From here on a change of the rig's data, or its destruction, runs Cleanup.
    AddDependent(rig->Dependents(), rigLink_);
    RigData* rigData = rig->GetRigData();
    // Joints are bound before anything is allocated, so a rig that cannot be bound costs no
    // runtime memory.
    if (rigData == nullptr || !BindJointsToTransforms())
        return false;

    RuntimeReportScope reports(*this);
    // AllocateControllerMemory, BindLayerClips and IsHumanoidRig read the rig data from this
    // member, so it must be set before they are called.
    rigData_ = rigData;
    memory_ = CreateRigMemory(*rigData, runtimeAllocator_);
    input_ = CreateRigInput(*rigData, runtimeAllocator_);
    output_ = CreateRigOutput(*rigData, runtimeAllocator_);
    workspace_ = CreateRigWorkspace(*rigData, runtimeAllocator_);
    // Checked together after all four calls. Those that succeeded are already held in members,
    // where Cleanup finds them.
    if (memory_ == nullptr || input_ == nullptr || output_ == nullptr || workspace_ == nullptr)
        return false;

    ControllerAsset* controller = GetController();
    if (controller == nullptr)
        return false;
    controllerData_ = controller->GetData();
    if (controllerData_ == nullptr)
        return false;
    // Only a warning: a clip without motion data does not stop the component from initialising. A
    // reference that does not resolve is passed over without a message.
    for (ObjectId id : controller->ClipReferences()) {
        KeyframeClip* clip = ResolveAsset<KeyframeClip>(id);
        if (clip != nullptr && clip->GetFilledMotionBlob() == nullptr)
            LogMessageForObject(FormatToString(kClipWithoutBlobFormat, clip->GetName()).c_str(), 0,
                                kAnimationStateSourceName, kAnimationStateLineClipWithoutBlob,
                                kLogModeRefusal, GetId());
    }
    // The Cleanup at the top took the node out of any list, so it is not linked twice.
    LinkControllerUser(*controller);
    // Must exist before AllocateControllerMemory, whose last step binds clips into this workspace
    // and returns early without it.
    output_->controllerWorkspace = CreateControllerWorkspace(*controllerData_, *rigData, runtimeAllocator_);
    if (output_->controllerWorkspace == nullptr)
        return false;
    AllocateControllerMemory();
    // A controller the core refuses gets no memory: nothing of it can play.
    if (controllerMemory_ == nullptr)
        return false;

    // The root starts where the character stands in the world, not at the origin. Without a
    // transform the memory keeps the values it was created with.
    if (TransformComponent* transform = TransformOf(*this)) {
        const Vector3 position = transform->GetWorldPosition();
        memory_->rootPosition = Float4(position.x, position.y, position.z, 0.0f);
        memory_->rootRotation = transform->GetWorldRotation();
    }
    // Left until the end, so a component that fails earlier has registered no callbacks with
    // renderers.
    WatchRenderers();
    return true;
}

// Works on a component in any state of completion, including one that never held a block. Bindings
// and masks go first, since they are reached through the controller workspace and the controller
// memory freed further down. The pointers are then nulled, so a second call does not free anything
// twice.
void AnimationStateComponent::Cleanup() {
    using namespace AnimationRuntimeCore;
    ReleaseClipBindings();
    ReleaseLayerMasks();
    FreeRigBlock(memory_, runtimeAllocator_);
    FreeControllerMemory(controllerMemory_, runtimeAllocator_);
    FreeRigBlock(input_, runtimeAllocator_);
    FreeRigWorkspace(workspace_, runtimeAllocator_);
    // The controller workspace is held by the output block, so it is freed while that block can
    // still be read.
    if (output_ != nullptr) {
        FreeControllerWorkspace(output_->controllerWorkspace, runtimeAllocator_);
        FreeRigOutput(output_, runtimeAllocator_);
    }
    UnwatchRenderers();
    input_ = nullptr;
    workspace_ = nullptr;
    output_ = nullptr;
    memory_ = nullptr;
    controllerMemory_ = nullptr;
    UnlinkControllerUser();
    // The component no longer hears from the rig after this; Initialize links it again.
    IntrusiveList::Unlink(&rigLink_);
}

// An inactive entity's component is loaded but gets no runtime blocks at this point.
void AnimationStateComponent::OnPostLoad(int32_t mode) {
    EnableableComponent::OnPostLoad(mode);
    if (EntityIsActive(*this))
        Initialize();
}

void AnimationStateComponent::AddToManager() {
    if (AnimationUpdateManager* manager = AnimationUpdateManager::Get())
        manager->AddComponent(this);
}

void AnimationStateComponent::RemoveFromManager() {
    if (AnimationUpdateManager* manager = AnimationUpdateManager::Get())
        manager->RemoveComponent(this);
}

// Shares the one pending slot with SetPendingInput. Whole numbers beyond 2^24 may be rounded by
// the conversion: 16777217 becomes 16777216.
void AnimationStateComponent::OnForwardedInt(int32_t value) {
    SetPendingInput(static_cast<float>(value));
}

void AnimationStateComponent::LinkControllerUser(ControllerAsset& controller) {
    controller.Users().PushBack(&controllerUserNode_);
}

void AnimationStateComponent::UnlinkControllerUser() {
    IntrusiveList::Unlink(&controllerUserNode_);
}

// The kind of message is ignored because a change and a destruction are handled alike. Cleanup
// also removes the link this call came through, so callers walking the list must allow for that.
void AnimationStateComponent::OnRigMessage(void* component, const MessageKind& /*message*/) {
    static_cast<AnimationStateComponent*>(component)->Cleanup();
}

// --- Settings -----------------------------------------------------------------------------------

RigAsset* AnimationStateComponent::GetRig() const {
    // Only the id is stored, so the asset is looked up on each call and callers test the result
    // for null.
    return ResolveAsset<RigAsset>(rig_);
}

// Since Initialize begins with Cleanup, the blocks of the former rig are gone even when the new
// rig is null or cannot be set up.
void AnimationStateComponent::SetRig(RigAsset* rig) {
    rig_ = rig != nullptr ? rig->GetId() : 0;
    Initialize();
}

ControllerAsset* AnimationStateComponent::GetController() const {
    return ResolveAsset<ControllerAsset>(controller_);
}

void AnimationStateComponent::SetController(ControllerAsset* controller) {
    controller_ = controller != nullptr ? controller->GetId() : 0;
    // Blocks of the old controller must not play on; an inactive entity initialises when it wakes.
    if (EntityIsActive(*this))
        Initialize();
    else
        Cleanup();
}

// An unchanged value returns early and saves a walk over the hierarchy. For an inactive entity the
// mode is just stored, and the next Initialize applies it through WatchRenderers.
void AnimationStateComponent::SetVisibilityCulling(int32_t culling) {
    if (culling == visibilityCulling_)
        return;
    visibilityCulling_ = culling;
    if (EntityIsActive(*this))
        WatchRenderers();
}

void AnimationStateComponent::SetSecondList(bool second) {
    if (second == secondList_)
        return;
    // Set before the component is removed and added again, so the new value is in place when the
    // manager takes it back.
    secondList_ = second;
    if (AnimationUpdateManager* manager = AnimationUpdateManager::Get()) {
        manager->RemoveComponent(this);
        manager->AddComponent(this);
    }
}

// Negative rates become 0, so -0.5 stops playback instead of reversing it. NaN fails the
// comparison and becomes 0 as well.
void AnimationStateComponent::SetPlaybackRate(float rate) {
    playbackRate_ = rate > 0.0f ? rate : 0.0f;
}

// The flag tells a waiting value of 0 from no value at all. A second call before the value is
// taken replaces the first.
void AnimationStateComponent::SetPendingInput(float value) {
    pendingInputFlag_ = 1;
    pendingInputValue_ = value;
}

// The value lives in the input block, so it reads as 0 before Initialize and after Cleanup.
float AnimationStateComponent::GetInputFloat() const {
    return memory_ != nullptr && input_ != nullptr ? input_->ikReach : 0.0f;
}

// Without runtime blocks the value is dropped, not remembered, and must be set again once the
// component is initialised.
void AnimationStateComponent::SetInputFloat(float value) {
    if (memory_ != nullptr && input_ != nullptr)
        input_->ikReach = value;
}

uint8_t AnimationStateComponent::GetInputFlagA() const {
    return memory_ != nullptr && input_ != nullptr ? input_->goalsFromClips : 0;
}

// Like the other input setters it has no effect until the blocks exist, and Cleanup discards what
// was set.
void AnimationStateComponent::SetInputFlagA(uint8_t value) {
    if (memory_ != nullptr && input_ != nullptr)
        input_->goalsFromClips = value;
}

uint8_t AnimationStateComponent::GetInputFlagB() const {
    return memory_ != nullptr && input_ != nullptr ? input_->bodyFromClips : 0;
}

void AnimationStateComponent::SetInputFlagB(uint8_t value) {
    if (memory_ != nullptr && input_ != nullptr)
        input_->bodyFromClips = value;
}

// --- Visibility ---------------------------------------------------------------------------------

void AnimationStateComponent::SetVisible(bool visible) {
    // The old state is read before it is overwritten, so that only a real change triggers the
    // update and repeated calls with true do not.
    const bool wasVisible = visible_ != 0;
    visible_ = visible ? 1 : 0;
    // Coming into view is posed in this frame, not the next (while the world runs).
    if (visible && !wasVisible)
        RunImmediateUpdate(*this);
}

// Rebuilds the watch list from the current hierarchy. In any mode other than
// kAnimationCullUnlessVisible the component counts as visible throughout and needs no callbacks.
void AnimationStateComponent::WatchRenderers() {
    UnwatchRenderers();
    if (visibilityCulling_ != kAnimationCullUnlessVisible) {
        visible_ = 1;
        return;
    }
    if (TransformComponent* transform = TransformOf(*this))
        WatchRenderersUnder(*transform);
    // Written directly and not through SetVisible, so starting to watch does not trigger an
    // immediate update, for example in the middle of Initialize.
    visible_ = AnyWatchedRendererVisible() ? 1 : 0;
}

// Visits the transform's own entity first and then all descendants, so a renderer on the character
// itself is watched too.
void AnimationStateComponent::WatchRenderersUnder(TransformComponent& transform) {
    if (SceneEntity* entity = transform.GetEntity()) {
        auto* renderer =
            static_cast<RendererComponent*>(entity->QueryComponentDerivedFrom(RendererComponent::kTypeId));
        // The callback is added only when the renderer was stored. One without an entry could not
        // be removed by UnwatchRenderers and would later call into a destroyed component.
        if (renderer != nullptr && watchedRenderers_.PushBack(renderer))
            RendererAddVisibilityCallback(renderer, &AnimationStateComponent::OnRendererVisibility, this);
    }
    for (int32_t i = 0; i < transform.GetChildCount(); ++i) {
        if (TransformComponent* child = transform.GetChild(i))
            WatchRenderersUnder(*child);
    }
}

// Removal passes the same function and user pointer as registration did. Renderers that announced
// their end are no longer in the list, so none of them is called here.
void AnimationStateComponent::UnwatchRenderers() {
    for (RendererComponent* renderer : watchedRenderers_)
        RendererRemoveVisibilityCallback(renderer, &AnimationStateComponent::OnRendererVisibility, this);
    watchedRenderers_.Clear();
}

// An empty list gives false, so a character without renderers is treated as hidden when culling
// depends on visibility.
bool AnimationStateComponent::AnyWatchedRendererVisible() const {
    for (const RendererComponent* renderer : watchedRenderers_) {
        if (RendererVisibleFlag(renderer))
            return true;
    }
    return false;
}

// The user pointer is the component that was handed over at registration. One visible renderer is
// enough to make the whole character visible.
void AnimationStateComponent::OnRendererVisibility(void* user, RendererComponent* renderer, int32_t event) {
    auto* component = static_cast<AnimationStateComponent*>(user);
    switch (event) {
    case kRendererBecameVisible:
        component->SetVisible(true);
        break;
    case kRendererBecameInvisible:
        // Another renderer of the character may still be in view, so the rest are asked before it
        // is hidden.
        component->SetVisible(component->AnyWatchedRendererVisible());
        break;
    case kRendererGoingAway: {
        // The renderer is being destroyed: it is only forgotten, never called again.
        GrowArray<RendererComponent*>& watched = component->watchedRenderers_;
        for (uint32_t i = 0; i < watched.size(); ++i) {
            if (watched[i] == renderer) {
                // The last entry fills the gap, as order does not matter here: removing A from A,
                // B, C leaves C, B. Each removal thus costs one copy, and the loop stops at the
                // first match.
                watched[i] = watched.back();
                watched.Resize(watched.size() - 1);
                break;
            }
        }
        // Worked out after the removal, so the departing renderer no longer counts; if it was the
        // only one, the character becomes hidden.
        component->SetVisible(component->AnyWatchedRendererVisible());
        break;
    }
    default:
        break;
    }
}

// --- Runtime blocks -----------------------------------------------------------------------------

ControllerWorkspace* AnimationStateComponent::GetControllerWorkspace() const {
    // The workspace hangs from the output block and has no member of its own, so there is none
    // before Initialize or after Cleanup.
    return output_ != nullptr ? output_->controllerWorkspace : nullptr;
}

// Answers false while no rig data has been set, so callers need no check of their own.
bool AnimationStateComponent::IsHumanoidRig() const {
    return rigData_ != nullptr && StateStepLookups::IsHumanoidRig(*rigData_);
}

// Static so that it fits the core's plain function pointer; the context given by
// RuntimeReportScope leads back to the component.
void AnimationStateComponent::ReportRuntimeSink(void* component, int32_t kind, const char* text) {
    static_cast<const AnimationStateComponent*>(component)->ReportRuntimeMessage(kind, text);
}
