#pragma once
// Translation, rotation quaternion and scale, each a Float4 (w of translation and scale unused).

#include "core/math/float4.h"

struct TransformTRS {
    Float4 translation;
    Float4 rotation;
    Float4 scale;

    TransformTRS()
        : translation(0.0f, 0.0f, 0.0f, 0.0f), rotation(Float4::IdentityRotation()),
          scale(1.0f, 1.0f, 1.0f, 0.0f) {}
    TransformTRS(const Float4& t, const Float4& r, const Float4& s) : translation(t), rotation(r), scale(s) {}
};

static_assert(sizeof(TransformTRS) == 48 && alignof(TransformTRS) == 16, "TransformTRS is three Float4");
