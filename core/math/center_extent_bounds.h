#pragma once
// Axis-aligned bounds as centre and half size.

#include "core/math/vector3.h"

struct CenterExtentBounds {
    Vector3 centre;
    Vector3 extent; // half size

    CenterExtentBounds() = default;
    CenterExtentBounds(const Vector3& c, const Vector3& e) : centre(c), extent(e) {}
};

static_assert(sizeof(CenterExtentBounds) == 24, "CenterExtentBounds is two Vector3");
