#pragma once
// The cubic Hermite segment: its value and its derivative at the segment parameter u in [0, 1],
// from the end values p0, p1 and the end tangents m0, m1 (slopes already scaled by the segment
// length). Every intermediate is a float, in the order written, so results are bit-exact.

#include "animation/blob_layouts/keyframe_key.h"

inline float HermiteBasis(float u, float p0, float m0, float m1, float p1) {
    float u2 = u * u;
    float u3 = u2 * u;
    float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    float h10 = u3 - 2.0f * u2 + u;
    float h11 = u3 - u2;
    float h01 = -2.0f * u3 + 3.0f * u2;
    return h00 * p0 + h10 * m0 + h11 * m1 + h01 * p1;
}

inline Vector3 HermiteBasis(float u, const Vector3& p0, const Vector3& m0, const Vector3& m1,
                            const Vector3& p1) {
    return Vector3(HermiteBasis(u, p0.x, m0.x, m1.x, p1.x), HermiteBasis(u, p0.y, m0.y, m1.y, p1.y),
                   HermiteBasis(u, p0.z, m0.z, m1.z, p1.z));
}

inline QuatKeyValue HermiteBasis(float u, const QuatKeyValue& p0, const QuatKeyValue& m0,
                                 const QuatKeyValue& m1, const QuatKeyValue& p1) {
    return QuatKeyValue(HermiteBasis(u, p0.x, m0.x, m1.x, p1.x), HermiteBasis(u, p0.y, m0.y, m1.y, p1.y),
                        HermiteBasis(u, p0.z, m0.z, m1.z, p1.z), HermiteBasis(u, p0.w, m0.w, m1.w, p1.w));
}

// d/du of the Hermite segment (per unit of u; divide by the segment length for a slope per second).
inline float HermiteDerivative(float u, float p0, float m0, float m1, float p1) {
    float u2 = u * u;
    float d00 = 6.0f * u2 - 6.0f * u;
    float d10 = 3.0f * u2 - 4.0f * u + 1.0f;
    float d11 = 3.0f * u2 - 2.0f * u;
    float d01 = -6.0f * u2 + 6.0f * u;
    return d00 * p0 + d10 * m0 + d11 * m1 + d01 * p1;
}

inline Vector3 HermiteDerivative(float u, const Vector3& p0, const Vector3& m0, const Vector3& m1,
                                 const Vector3& p1) {
    return Vector3(HermiteDerivative(u, p0.x, m0.x, m1.x, p1.x), HermiteDerivative(u, p0.y, m0.y, m1.y, p1.y),
                   HermiteDerivative(u, p0.z, m0.z, m1.z, p1.z));
}

inline QuatKeyValue HermiteDerivative(float u, const QuatKeyValue& p0, const QuatKeyValue& m0,
                                      const QuatKeyValue& m1, const QuatKeyValue& p1) {
    return QuatKeyValue(
        HermiteDerivative(u, p0.x, m0.x, m1.x, p1.x), HermiteDerivative(u, p0.y, m0.y, m1.y, p1.y),
        HermiteDerivative(u, p0.z, m0.z, m1.z, p1.z), HermiteDerivative(u, p0.w, m0.w, m1.w, p1.w));
}
