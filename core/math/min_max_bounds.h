#pragma once
// Axis-aligned bounds as minimum and maximum corners. The empty box has min at a huge sentinel and
// max at its negation, so the first point encapsulated replaces both corners.

#include <cfloat>

#include "core/math/center_extent_bounds.h"
#include "core/math/vector3.h"

inline constexpr float kMinMaxBoundsSentinel = FLT_MAX;
inline constexpr float kMinMaxBoundsHalf = 0.5f;

struct MinMaxBounds {
    Vector3 min;
    Vector3 max;

    MinMaxBounds() { SetEmpty(); }
    MinMaxBounds(const Vector3& minCorner, const Vector3& maxCorner) : min(minCorner), max(maxCorner) {}

    void SetEmpty() {
        min = Vector3(kMinMaxBoundsSentinel, kMinMaxBoundsSentinel, kMinMaxBoundsSentinel);
        max = Vector3(-kMinMaxBoundsSentinel, -kMinMaxBoundsSentinel, -kMinMaxBoundsSentinel);
    }

    // False while either corner is still wholly the empty sentinel.
    bool IsValid() const {
        if (min.x == kMinMaxBoundsSentinel && min.y == kMinMaxBoundsSentinel &&
            min.z == kMinMaxBoundsSentinel) {
            return false;
        }
        if (max.x == -kMinMaxBoundsSentinel && max.y == -kMinMaxBoundsSentinel &&
            max.z == -kMinMaxBoundsSentinel) {
            return false;
        }
        return true;
    }

    CenterExtentBounds ToCenterExtent() const {
        return CenterExtentBounds((min + max) * kMinMaxBoundsHalf, (max - min) * kMinMaxBoundsHalf);
    }

    void EncapsulatePoint(const Vector3& p) {
        min = Vector3Min(min, p);
        max = Vector3Max(max, p);
    }

    void EncapsulateCenterExtent(const CenterExtentBounds& b) {
        EncapsulatePoint(b.centre + b.extent);
        EncapsulatePoint(b.centre - b.extent);
    }
};

static_assert(sizeof(MinMaxBounds) == 24, "MinMaxBounds is two Vector3");
