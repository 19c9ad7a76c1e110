#pragma once
// DemoAsset: the named asset of the demo content. It holds two plain values and the two kinds of
// reference field: `next`, an ObjectRef resolved in place on first use, and `source`, a typed
// reference holding a bare ObjectId that is resolved on every use.
//
// Stored form (inside the class-top field in the schema and tolerant passes, after the name):
//   count: 32-bit integer; weight: 32-bit float; next: stored reference; source: stored reference.

#include <cstdint>

#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "core/objects/object_ref.h"

class DemoAsset : public NamedAsset {
    LODESTAR_DECLARE_CLASS(DemoAsset, NamedAsset, 200)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    DemoAsset(MemCategory category, int32_t creationMode) : NamedAsset(category, creationMode) {}

    int32_t count = 0;
    float weight = 0.0f;
    ObjectRef next;
    ObjectId source = 0;

private:
    template <class Pass> void VisitBinary(Pass& pass);
};
