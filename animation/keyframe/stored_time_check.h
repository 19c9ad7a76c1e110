#pragma once
// Key and event times read from stored data must be finite. A time that is not a number compares
// false with everything, so keys and events holding one are in no order, and the clip's time range
// built from them can start after it ends; an infinite time stretches the range without end. A
// reader refuses such data through its pass, with the pass's one report, and then leaves the curve
// or clip as any failed read leaves it.

#include <cmath>

#include "services/serialization/serialization.h"

template <bool Swapped> void RefuseStoredData(BinaryReadPass<Swapped>& pass, const char* what) {
    pass.Reader().Fail(what);
}

inline void RefuseStoredData(TolerantReadPass& pass, const char* what) {
    pass.Fail(what);
}

// False, and the pass fails, when the time read is not finite.
template <class Pass> bool CheckStoredTime(Pass& pass, float time, const char* what) {
    if (std::isfinite(time)) {
        return true;
    }
    RefuseStoredData(pass, what);
    return false;
}
