#pragma once
// The demo character: a humanoid rig of 22 joints (the character's own transform, then the hips,
// spine to head, both arms and legs below it, each named after the human bone it maps to) with a
// default pose, and a two-state controller (Idle, Walk; one float parameter Speed; a transition each
// way on Speed) that lists two clips of the character, "Character Idle" (breathing) and "Character
// Walk" (legs and arms swinging, the body moving forward), whose motion blobs the build fills from
// their curves. The build writes them into one file in this machine's byte order and into a second
// in the other; the program loads both, prints the joint tree, the mapped human bones and the
// controller by name, tells whether the two loads agree, and drives the controller on the rig
// through the runtime core (demo_character_run.h).
//
// Every id is the CRC-32 of a name (a joint's own name, a state's, a parameter's), and the assets'
// name tables hold those names under them.

#include <vector>

#include "core/math/vector3.h"
#include "core/memory/category_stl_allocator.h"

class AnimationStateComponent;
class BaseObject;
class ControllerAsset;
class RigAsset;
class SceneEntity;
class TransformComponent;

inline constexpr const char* kDemoCharacterFileName = "demo_character.lsf";
inline constexpr const char* kDemoCharacterSwappedFileName = "demo_character_swapped.lsf";
inline constexpr const char* kDemoRigName = "Demo Character Rig";
inline constexpr const char* kDemoControllerName = "Demo Character Controller";
inline constexpr const char* kDemoSpeedParameter = "Speed";
inline constexpr float kDemoWalkSpeedThreshold = 0.1f;
inline constexpr int kDemoCharacterJointCount = 22;
// The entity of the character's own transform (joint 0) in the demo scene.
inline constexpr const char* kDemoCharacterEntityName = "Demo Character";

// The rig, the controller and its two clips, registered under new ids (null entries when a class is
// missing, reported). The caller destroys them.
std::vector<BaseObject*> BuildDemoCharacter();

// Builds the character and writes both files into the folder. False when a file could not be written.
bool WriteDemoCharacter(const char* folder);

// The character in a scene: one entity per joint, named after it (joint 0 is the character's own
// entity, kDemoCharacterEntityName, placed at position under parent, which may be null), under its
// joint's parent at its default pose, every entity active; the character's entity holds an
// AnimationStateComponent on the rig and controller that poses it always (visibility culling 0). The entities
// go into entities and their components into components, in creation order; the character's entity is
// answered, null when an entity or a component cannot be made (reported).
SceneEntity* BuildDemoCharacterEntities(RigAsset& rig, ControllerAsset& controller,
                                        TransformComponent* parent, const Vector3& position,
                                        std::vector<BaseObject*>& entities,
                                        std::vector<BaseObject*>& components);

// The joint tree (indented by depth) and the mapped human bones.
void AppendRigReport(CoreString& out, RigAsset& rig);
// Layers, states, transitions with their conditions, and parameters, by name.
void AppendControllerReport(CoreString& out, ControllerAsset& controller);
// The loaded objects of one file: rig, controller, clips; null when the file does not hold them.
RigAsset* FindRig(const std::vector<BaseObject*>& objects);
ControllerAsset* FindController(const std::vector<BaseObject*>& objects);
