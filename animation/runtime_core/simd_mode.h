#pragma once
// Whether the runtime core's four-wide kernels run as SSE or as their scalar reference. Both forms
// give the same results within float rounding; the scalar one stays for tests and the benchmark.
// Set it only while no step runs.

namespace AnimationRuntimeCore {

void SetSimdEnabled(bool enabled);
bool SimdEnabled();

} // namespace AnimationRuntimeCore
