/*
 * Walks a rig blob from its root record down, handing each field to the pass with its stored name
 * and type, so one set of templates serves reading, writing and describing. VisitRoot goes through
 * the skeleton, default pose and humanoid map, and the map in turn uses the same hierarchy and
 * pose visitors for its human skeleton and pose. The order of the calls is the stored order, so
 * moving, adding or dropping one changes the format. The visitors keep no state of their own:
 * everything passes through the pass and the record.
 */
#include "animation/rig/rig_blob_serialization.h"

#include "animation/keyframe/blob_record_visitors.h"

namespace {

// These strings go to the pass along with the data, so renaming one alters what a pass that works
// by name sees, even though the layout stays the same.
constexpr const char* kTypeNameJointHierarchy = "JointHierarchy";
constexpr const char* kTypeNameJointLink = "JointLink";
constexpr const char* kTypeNameJointAxes = "JointAxes";
constexpr const char* kTypeNameAxisRange = "AxisRange";
constexpr const char* kTypeNameRigPose = "RigPose";
constexpr const char* kTypeNameHumanoidMap = "HumanoidMap";
constexpr const char* kTypeNameHandBoneMap = "HandBoneMap";
constexpr const char* kTypeNameRigHandle = "RigHandle";
constexpr const char* kTypeNameRigCollider = "RigCollider";

// Names that several records share: the transform of a pose element, a handle and a collider; the
// path ids and a handle's second word; the axis type and a collider's first word.
constexpr const char* kFieldNameTransform = "transform";
constexpr const char* kFieldNamePathIds = "pathIds";
constexpr const char* kFieldNameType = "type";

constexpr const char* kFieldNameSkeleton = "skeleton";
constexpr const char* kFieldNameDefaultPose = "defaultPose";
constexpr const char* kFieldNameHumanoidMap = "humanoidMap";
constexpr const char* kFieldNameHumanJoints = "humanJoints";
constexpr const char* kFieldNameRootJointIndex = "rootJointIndex";
constexpr const char* kFieldNameRootTransform = "rootTransform";
constexpr const char* kFieldNameLinks = "links";
constexpr const char* kFieldNameParent = "parent";
constexpr const char* kFieldNameAxesIndex = "axesIndex";
constexpr const char* kFieldNameAxes = "axes";
constexpr const char* kFieldNameRotationA = "rotationA";
constexpr const char* kFieldNameRotationB = "rotationB";
constexpr const char* kFieldNameVectorC = "vectorC";
constexpr const char* kFieldNameRange = "range";
constexpr const char* kFieldNameMinimum = "minimum";
constexpr const char* kFieldNameMaximum = "maximum";
constexpr const char* kFieldNameLength = "length";
constexpr const char* kFieldNameTransforms = "transforms";
constexpr const char* kFieldNameHumanSkeleton = "humanSkeleton";
constexpr const char* kFieldNameHumanPose = "humanPose";
constexpr const char* kFieldNameFirstHand = "firstHand";
constexpr const char* kFieldNameSecondHand = "secondHand";
constexpr const char* kFieldNameHandles = "handles";
constexpr const char* kFieldNameColliders = "colliders";
constexpr const char* kFieldNameBodyBoneJoints = "bodyBoneJoints";
constexpr const char* kFieldNameBodyBoneFloats = "bodyBoneFloats";
constexpr const char* kFieldNameBodyBoneInts = "bodyBoneInts";
constexpr const char* kFieldNameHumanScale = "humanScale";
// Indexed by setting number in VisitHumanoid. If kHumanoidSettingCount grows, add names here too:
// the missing entries would compile as null pointers.
constexpr const char* kFieldNameSettings[kHumanoidSettingCount] = {
    "setting0", "setting1", "setting2", "setting3", "setting4", "setting5", "setting6"};
constexpr const char* kFieldNameFlagA = "flagA";
constexpr const char* kFieldNameFlagB = "flagB";
constexpr const char* kFieldNameHandBoneJoints = "handBoneJoints";
constexpr const char* kFieldNameHandleWord = "handleWord";
// One entry fewer than the collider has words, because word 0 is stored under the shared "type"
// name.
constexpr const char* kFieldNameColliderWords[3] = {"word1", "word2", "word3"};
constexpr const char* kFieldNameColliderFloats[4] = {"float0", "float1", "float2", "float3"};

// Two 4-byte integers, parent and axesIndex. A field added to the link visitor in VisitHierarchy
// must be added to this size as well.
constexpr uint32_t kStoredJointLinkSize = 8;
constexpr uint32_t kStoredTransformSize = 48;

// An element of a pose array is visited field by field with no name of its own; handles, colliders
// and the map use VisitBlobTransform instead, which takes a field name.
template <class Pass> void VisitTransformElement(Pass& pass, TransformTRS& transform) {
    VisitTransformTRS(pass, transform);
}

template <class Pass> void VisitAxes(Pass& pass, JointAxes& axes) {
    VisitBlobFloat4(pass, kFieldNameRotationA, axes.rotationA);
    VisitBlobFloat4(pass, kFieldNameRotationB, axes.rotationB);
    VisitBlobFloat4(pass, kFieldNameVectorC, axes.vectorC);
    // The limits form a nested record, so minimum and maximum sit one level below the other axes
    // fields, between vectorC and length.
    VisitBlobInlineRecord(pass, kFieldNameRange, kTypeNameAxisRange, axes.range,
                          [](auto& p, AxisRange& range) {
                              VisitBlobFloat4(p, kFieldNameMinimum, range.minimum);
                              VisitBlobFloat4(p, kFieldNameMaximum, range.maximum);
                          });
    VisitBlobScalar(pass, kFieldNameLength, kTypeNameFloat, axes.length);
    VisitBlobScalar(pass, kFieldNameType, kTypeNameIntC, axes.axisType);
}

// Links and path ids are separate arrays in the stored form but share jointCount in memory. Each
// is visited with its own copy of the count, so a stream holding, say, 5 links and 3 ids still
// shows both numbers when MendSharedCount settles them. Visiting both with jointCount itself would
// let the second count overwrite the first and hide the mismatch.
template <class Pass> void VisitHierarchy(Pass& pass, JointHierarchy& hierarchy) {
    uint32_t linkCount = hierarchy.jointCount;
    uint32_t pathIdCount = hierarchy.jointCount;
    VisitBlobInlineArray(pass, kFieldNameLinks, kTypeNameJointLink, hierarchy.links, linkCount,
                         kStoredJointLinkSize, [](auto& p, JointLink& link) {
                             VisitBlobScalar(p, kFieldNameParent, kTypeNameIntA, link.parent);
                             VisitBlobScalar(p, kFieldNameAxesIndex, kTypeNameIntA, link.axesIndex);
                         });
    VisitRelativeIntArray(pass, kFieldNamePathIds, kTypeNameIntC, hierarchy.pathIds, pathIdCount);
    // Has to come after both arrays, when the two counts are known. The axes are not part of this,
    // as they carry their own count: a generic skeleton can have joints and no axes.
    MendSharedCount(pass, hierarchy.jointCount, linkCount, pathIdCount, kTypeNameJointHierarchy);
    VisitBlobInlineArray(pass, kFieldNameAxes, kTypeNameJointAxes, hierarchy.axes, kJointAxesStoredSize,
                         [](auto& p, JointAxes& axes) { VisitAxes(p, axes); });
}

template <class Pass> void VisitPose(Pass& pass, RigPose& pose) {
    VisitBlobInlineArray(pass, kFieldNameTransforms, kTypeNameTransformTRS, pose.transforms,
                         kStoredTransformSize, [](auto& p, TransformTRS& t) { VisitTransformElement(p, t); });
}

// The joint array has a fixed length, so its size comes from the type rather than from a count in
// the record.
template <class Pass> void VisitHand(Pass& pass, HandBoneMap& hand) {
    VisitFixedScalarArray(pass, kFieldNameHandBoneJoints, kTypeNameIntA, hand.boneJoints);
}

template <class Pass> void VisitHandle(Pass& pass, RigHandle& handle) {
    VisitBlobTransform(pass, kFieldNameTransform, handle.transform);
    VisitBlobScalar(pass, kFieldNameHandleWord, kTypeNameIntC, handle.wordA);
    // The second word is stored under the shared "pathIds" name, although it is a single integer
    // here and not an array.
    VisitBlobScalar(pass, kFieldNamePathIds, kTypeNameIntC, handle.wordB);
}

template <class Pass> void VisitCollider(Pass& pass, RigCollider& collider) {
    VisitBlobTransform(pass, kFieldNameTransform, collider.transform);
    VisitBlobScalar(pass, kFieldNameType, kTypeNameIntC, collider.words[0]);
    // Starts at 1 because word 0 was visited just above, and the names are shifted to match: i = 1
    // takes entry 0, "word1", and i = 3 takes entry 2, "word3".
    for (uint32_t i = 1; i < 4; ++i) {
        VisitBlobScalar(pass, kFieldNameColliderWords[i - 1], kTypeNameIntC, collider.words[i]);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        VisitBlobScalar(pass, kFieldNameColliderFloats[i], kTypeNameFloat, collider.floats[i]);
    }
}

// The human skeleton, human pose and both hands are records of their own, reached through
// pointers; handles and colliders are arrays whose elements are visited in place. The fixed bone
// tables, scale, settings and flags follow as plain values.
template <class Pass> void VisitHumanoid(Pass& pass, HumanoidMap& map) {
    VisitBlobTransform(pass, kFieldNameTransform, map.transform);
    VisitBlobRecord(pass, kFieldNameHumanSkeleton, kTypeNameJointHierarchy, map.humanSkeleton,
                    [](auto& p, JointHierarchy& h) { VisitHierarchy(p, h); });
    VisitBlobRecord(pass, kFieldNameHumanPose, kTypeNameRigPose, map.humanPose,
                    [](auto& p, RigPose& pose) { VisitPose(p, pose); });
    // One visitor serves both hands, so their stored forms cannot drift apart; only the field
    // names differ.
    const auto hand = [](auto& p, HandBoneMap& h) { VisitHand(p, h); };
    VisitBlobRecord(pass, kFieldNameFirstHand, kTypeNameHandBoneMap, map.firstHand, hand);
    VisitBlobRecord(pass, kFieldNameSecondHand, kTypeNameHandBoneMap, map.secondHand, hand);
    VisitBlobInlineArray(pass, kFieldNameHandles, kTypeNameRigHandle, map.handles, kRigHandleStoredSize,
                         [](auto& p, RigHandle& h) { VisitHandle(p, h); });
    VisitBlobInlineArray(pass, kFieldNameColliders, kTypeNameRigCollider, map.colliders,
                         kRigColliderStoredSize, [](auto& p, RigCollider& c) { VisitCollider(p, c); });
    VisitFixedScalarArray(pass, kFieldNameBodyBoneJoints, kTypeNameIntA, map.bodyBoneJoints);
    VisitFixedScalarArray(pass, kFieldNameBodyBoneFloats, kTypeNameFloat, map.bodyBoneFloats);
    VisitFixedScalarArray(pass, kFieldNameBodyBoneInts, kTypeNameIntA, map.bodyBoneInts);
    VisitBlobScalar(pass, kFieldNameHumanScale, kTypeNameFloat, map.humanScale);
    for (uint32_t i = 0; i < kHumanoidSettingCount; ++i) {
        VisitBlobScalar(pass, kFieldNameSettings[i], kTypeNameFloat, map.settings[i]);
    }
    // The flags go through VisitBlobFlag rather than VisitBlobScalar and are followed by an align
    // step. That step is part of the stored form, so a flag added later belongs before it.
    VisitBlobFlag(pass, kFieldNameFlagA, map.flagA);
    VisitBlobFlag(pass, kFieldNameFlagB, map.flagB);
    VisitBlobAlign(pass);
}

// The three pointed-to records come first, then the root's own values. The skeleton and the human
// skeleton share VisitHierarchy, and the two poses share VisitPose, so a change to either visitor
// affects both places.
template <class Pass> void VisitRoot(Pass& pass, RigData& root) {
    VisitBlobRecord(pass, kFieldNameSkeleton, kTypeNameJointHierarchy, root.skeleton,
                    [](auto& p, JointHierarchy& h) { VisitHierarchy(p, h); });
    VisitBlobRecord(pass, kFieldNameDefaultPose, kTypeNameRigPose, root.defaultPose,
                    [](auto& p, RigPose& pose) { VisitPose(p, pose); });
    VisitBlobRecord(pass, kFieldNameHumanoidMap, kTypeNameHumanoidMap, root.humanoidMap,
                    [](auto& p, HumanoidMap& map) { VisitHumanoid(p, map); });
    // The array is given by its data and count members, and the count is passed straight through,
    // as no other array shares it.
    VisitRelativeIntArray(pass, kFieldNameHumanJoints, kTypeNameIntA, root.humanJoints.data,
                          root.humanJoints.count);
    VisitBlobScalar(pass, kFieldNameRootJointIndex, kTypeNameIntA, root.rootJointIndex);
    VisitBlobTransform(pass, kFieldNameRootTransform, root.rootTransform);
}

} // namespace

// Makes VisitRoot available as VisitRigData, the function RigAsset calls. It stands outside the
// unnamed namespace so that other sources can link to it, and after the templates it needs.
LODESTAR_DEFINE_PASS_VISITS(VisitRigData, RigData, VisitRoot)
