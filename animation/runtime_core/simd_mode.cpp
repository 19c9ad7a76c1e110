#include "animation/runtime_core/simd_mode.h"

namespace {

// Every target of the engine has SSE, so the kernels start in their SSE form.
bool gSimdEnabled = true;

} // namespace

namespace AnimationRuntimeCore {

void SetSimdEnabled(bool enabled) {
    gSimdEnabled = enabled;
}

bool SimdEnabled() {
    return gSimdEnabled;
}

} // namespace AnimationRuntimeCore
