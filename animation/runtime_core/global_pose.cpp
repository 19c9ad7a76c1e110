// The local-to-model passes declared in human_pose.h: one joint at a time over TransformTRS poses,
// and four joints per instruction over a pose in groups.

#include <xmmintrin.h>

#include <cmath>

#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/math/transform_compose.h"

namespace AnimationRuntimeCore {
namespace {

// Four joints' local poses and their parents' model-space poses, one component per row, lane l
// for the group's joint l; lanes of missing joints or parents hold the identity.
struct alignas(16) GroupOperands {
    // Rows follow JointGroup's component order: translation 0..2, rotation 3..6, scale 7..9. Each
    // row is four floats, so aligning the struct to 16 bytes aligns every row for _mm_load_ps and
    // _mm_store_ps.
    float local[kJointGroupComponents][kJointsPerGroup];
    float parent[kJointGroupComponents][kJointsPerGroup];
    float global[kJointGroupComponents][kJointsPerGroup];
};

void SetIdentityLane(float rows[kJointGroupComponents][kJointsPerGroup], uint32_t lane) {
    for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
        rows[c][lane] = 0.0f;
    }
    // The identity quaternion is (0, 0, 0, 1), so only its w is set to one.
    rows[kJointComponentRotation + 3][lane] = 1.0f;
    for (uint32_t c = kJointComponentScale; c < kJointGroupComponents; ++c) {
        rows[c][lane] = 1.0f;
    }
}

// Turns four scattered joints into rows. It reads the parents' results from globalPose, so each
// parent must have been scattered by an earlier group before its child is gathered here.
void GatherGroup(const JointLink* links, const PoseBuffer& localPose, const TransformTRS* globalPose,
                 const int32_t* joints, GroupOperands& operands) {
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        const int32_t joint = joints[lane];
        // Both lanes are reset first because the struct is reused from group to group: the early
        // exits below would otherwise leave the last group's joint or parent in the lane.
        SetIdentityLane(operands.local, lane);
        SetIdentityLane(operands.parent, lane);
        if (joint < 0) {
            continue;
        }
        // The pose is stored in joint order whatever the order of the groups being computed: joint
        // 6 is read from group 1, lane 2, and may land in any lane here.
        const JointGroup& group = localPose.groups[static_cast<uint32_t>(joint) / kJointsPerGroup];
        const uint32_t source = static_cast<uint32_t>(joint) % kJointsPerGroup;
        for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
            operands.local[c][lane] = group.c[c][source];
        }
        const int32_t parent = links[joint].parent;
        if (parent < 0) {
            continue;
        }
        const TransformTRS& p = globalPose[parent];
        // This order must match the rows of JointGroup, because the compose functions address
        // components by plain index.
        const float values[kJointGroupComponents] = {
            p.translation.x, p.translation.y, p.translation.z, p.rotation.x, p.rotation.y,
            p.rotation.z,    p.rotation.w,    p.scale.x,       p.scale.y,    p.scale.z};
        for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
            operands.parent[c][lane] = values[c];
        }
    }
}

void ScatterGroup(const GroupOperands& operands, const int32_t* joints, TransformTRS* globalPose) {
    const float(*g)[kJointsPerGroup] = operands.global;
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        // An empty lane was composed from identities only to fill the register; it has no joint to
        // be written to.
        if (joints[lane] < 0) {
            continue;
        }
        TransformTRS& out = globalPose[joints[lane]];
        out.translation = Float4(g[0][lane], g[1][lane], g[2][lane], 0.0f);
        out.rotation = Float4(g[3][lane], g[4][lane], g[5][lane], g[6][lane]);
        out.scale = Float4(g[7][lane], g[8][lane], g[9][lane], 0.0f);
    }
}

// ComposeTRS on four lanes: position = parent position + rotate(parent rotation, parent scale x
// local position), rotation = normalise(parent x local), scale = parent scale x local scale.
void ComposeGroupSse(GroupOperands& o) {
    __m128 l[kJointGroupComponents];
    __m128 p[kJointGroupComponents];
    for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
        l[c] = _mm_load_ps(o.local[c]);
        p[c] = _mm_load_ps(o.parent[c]);
    }
    // The parent's scale applies to the child's offset before the parent's rotation does; swapping
    // the two would give another position under a non-uniform scale.
    const __m128 vx = _mm_mul_ps(p[7], l[0]);
    const __m128 vy = _mm_mul_ps(p[8], l[1]);
    const __m128 vz = _mm_mul_ps(p[9], l[2]);
    const __m128 ux = p[3], uy = p[4], uz = p[5], uw = p[6];
    const __m128 two = _mm_set1_ps(2.0f);
    // t = 2 u x v; v' = v + w t + u x t
    const __m128 tx = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(uy, vz), _mm_mul_ps(uz, vy)));
    const __m128 ty = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(uz, vx), _mm_mul_ps(ux, vz)));
    const __m128 tz = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(ux, vy), _mm_mul_ps(uy, vx)));
    const __m128 rx =
        _mm_add_ps(_mm_add_ps(vx, _mm_mul_ps(uw, tx)), _mm_sub_ps(_mm_mul_ps(uy, tz), _mm_mul_ps(uz, ty)));
    const __m128 ry =
        _mm_add_ps(_mm_add_ps(vy, _mm_mul_ps(uw, ty)), _mm_sub_ps(_mm_mul_ps(uz, tx), _mm_mul_ps(ux, tz)));
    const __m128 rz =
        _mm_add_ps(_mm_add_ps(vz, _mm_mul_ps(uw, tz)), _mm_sub_ps(_mm_mul_ps(ux, ty), _mm_mul_ps(uy, tx)));
    _mm_store_ps(o.global[0], _mm_add_ps(p[0], rx));
    _mm_store_ps(o.global[1], _mm_add_ps(p[1], ry));
    _mm_store_ps(o.global[2], _mm_add_ps(p[2], rz));

    const __m128 bx = l[3], by = l[4], bz = l[5], bw = l[6];
    // Quaternion product with the parent on the left and the local rotation on the right. The
    // order matters: the local turn happens within the parent's frame.
    __m128 qx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, bw), _mm_mul_ps(uw, bx)),
                           _mm_sub_ps(_mm_mul_ps(uy, bz), _mm_mul_ps(uz, by)));
    __m128 qy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(uw, by), _mm_mul_ps(uy, bw)),
                           _mm_sub_ps(_mm_mul_ps(uz, bx), _mm_mul_ps(ux, bz)));
    __m128 qz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(uz, bw), _mm_mul_ps(uw, bz)),
                           _mm_sub_ps(_mm_mul_ps(ux, by), _mm_mul_ps(uy, bx)));
    __m128 qw = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(uw, bw), _mm_mul_ps(ux, bx)),
                           _mm_add_ps(_mm_mul_ps(uy, by), _mm_mul_ps(uz, bz)));
    const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)),
                                            _mm_add_ps(_mm_mul_ps(qz, qz), _mm_mul_ps(qw, qw)));
    // Renormalising at each level keeps rounding errors from growing along a long chain of joints.
    const __m128 inverse = ReciprocalSqrtNewton(lengthSquared);
    _mm_store_ps(o.global[3], _mm_mul_ps(qx, inverse));
    _mm_store_ps(o.global[4], _mm_mul_ps(qy, inverse));
    _mm_store_ps(o.global[5], _mm_mul_ps(qz, inverse));
    _mm_store_ps(o.global[6], _mm_mul_ps(qw, inverse));
    // Scales multiply per component without regard to the local rotation, since a TRS has no place
    // for the shear that a turned, non-uniform scale would produce.
    for (uint32_t c = kJointComponentScale; c < kJointGroupComponents; ++c) {
        _mm_store_ps(o.global[c], _mm_mul_ps(p[c], l[c]));
    }
}

// The scalar reference: the same terms lane by lane.
void ComposeGroupScalar(GroupOperands& o) {
    const float(*l)[kJointsPerGroup] = o.local;
    const float(*p)[kJointsPerGroup] = o.parent;
    float(*g)[kJointsPerGroup] = o.global;
    for (uint32_t i = 0; i < kJointsPerGroup; ++i) {
        // Any change to the terms here has to be made in ComposeGroupSse too, or poses will depend
        // on which mode is on.
        const Float4 parentRotation(p[3][i], p[4][i], p[5][i], p[6][i]);
        const Float4 scaled(p[7][i] * l[0][i], p[8][i] * l[1][i], p[9][i] * l[2][i], 0.0f);
        const Float4 moved = RotateVectorByQuaternionScalar(scaled, parentRotation);
        g[0][i] = p[0][i] + moved.x;
        g[1][i] = p[1][i] + moved.y;
        g[2][i] = p[2][i] + moved.z;
        const Float4 q = QuaternionNormalize(
            QuaternionMultiply(parentRotation, Float4(l[3][i], l[4][i], l[5][i], l[6][i])));
        g[3][i] = q.x;
        g[4][i] = q.y;
        g[5][i] = q.z;
        g[6][i] = q.w;
        for (uint32_t c = kJointComponentScale; c < kJointGroupComponents; ++c) {
            g[c][i] = p[c][i] * l[c][i];
        }
    }
}

} // namespace

// Fills globalPose from joint first to the end. Entries below first must already hold model-space
// poses, as later joints may have their parents there, and each parent must come before its
// children in the joint order. A root's local pose is copied unchanged, whereas the group pass
// also normalises its rotation.
void ComputeGlobalPoseFrom(const JointHierarchy& skeleton, const TransformTRS* localPose,
                           TransformTRS* globalPose, uint32_t first) {
    const JointLink* links = skeleton.links.Peek();
    for (uint32_t j = first; j < skeleton.jointCount; ++j) {
        const int32_t parent = links[j].parent;
        globalPose[j] = parent < 0 ? localPose[j] : ComposeTRS(globalPose[parent], localPose[j]);
    }
}

void ComputeGlobalPose(const JointHierarchy& skeleton, const TransformTRS* localPose,
                       TransformTRS* globalPose) {
    ComputeGlobalPoseFrom(skeleton, localPose, globalPose, 0);
}

void ComputeGlobalPoseGroups(const JointHierarchy& skeleton, const RigWorkspace& workspace,
                             const PoseBuffer& localPose, TransformTRS* globalPose) {
    const JointLink* links = skeleton.links.Peek();
    // Without links, pose groups or a group list nothing is computed, and globalPose keeps what it
    // held.
    if (links == nullptr || localPose.groups == nullptr || workspace.globalGroups == nullptr) {
        return;
    }
    // Read once, so all groups of a pose go through the same path.
    const bool simd = SimdEnabled();
    GroupOperands operands;
    // The group order carries the dependency: a group is gathered whole before any of it is
    // written, so a joint and its parent can't share a group, and the parent's group has to come
    // first.
    for (uint32_t g = 0; g < workspace.globalGroupCount; ++g) {
        const int32_t* joints = workspace.globalGroups + g * kJointsPerGroup;
        GatherGroup(links, localPose, globalPose, joints, operands);
        if (simd) {
            ComposeGroupSse(operands);
        } else {
            ComposeGroupScalar(operands);
        }
        ScatterGroup(operands, joints, globalPose);
    }
}

// Walks from the joint up to its root using local poses only, so no global pose has to be computed
// beforehand. An out-of-range joint gives a default transform.
TransformTRS ComputeJointGlobalPose(const JointHierarchy& skeleton, const TransformTRS* localPose,
                                    int32_t joint) {
    if (joint < 0 || static_cast<uint32_t>(joint) >= skeleton.jointCount) {
        return TransformTRS();
    }
    const JointLink* links = skeleton.links.Peek();
    TransformTRS global = localPose[joint];
    // Bounded by the joint count, so a parent loop in a blob nobody checked cannot hang a worker.
    int32_t parent = links[joint].parent;
    // Each step puts one more ancestor on the left. For a chain 0, 1, 2 and joint 2, the first
    // step gives local 1 x local 2 and the second local 0 x that result.
    for (uint32_t steps = 0; parent >= 0 && steps < skeleton.jointCount; ++steps) {
        global = ComposeTRS(localPose[parent], global);
        parent = links[parent].parent;
    }
    return global;
}

// Gives the middle of the box around the joint positions, not their average: joints at x = 0, 0
// and 4 give 2. Many joints close together, such as fingers, therefore don't pull the center
// toward them. An empty skeleton gives a default Float4.
Float4 ComputePoseCenter(const JointHierarchy& skeleton, const TransformTRS* globalPose) {
    if (skeleton.jointCount == 0) {
        return Float4();
    }
    Float4 low = globalPose[0].translation;
    Float4 high = low;
    for (uint32_t j = 1; j < skeleton.jointCount; ++j) {
        const Float4& t = globalPose[j].translation;
        // std::fmin and std::fmax return the other operand when one is NaN, so a single NaN
        // coordinate does not spread to the result.
        low = Float4(std::fmin(low.x, t.x), std::fmin(low.y, t.y), std::fmin(low.z, t.z), 0.0f);
        high = Float4(std::fmax(high.x, t.x), std::fmax(high.y, t.y), std::fmax(high.z, t.z), 0.0f);
    }
    return Float4(0.5f * (low.x + high.x), 0.5f * (low.y + high.y), 0.5f * (low.z + high.z), 0.0f);
}

} // namespace AnimationRuntimeCore
