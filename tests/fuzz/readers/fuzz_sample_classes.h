#pragma once
// Sample records with a stored form, for the readers' fuzzing: a registered asset class that holds
// one field of every shared visitor (on top of NamedAsset's name), and a relocatable-blob record
// with relative arrays, two of which share a count.

#include <cstdint>

#include "core/blob/relative_array.h"
#include "core/blob/relative_pointer.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "core/objects/object_ref.h"

class SchemaPass;
class NativeReadPass;
class SwappedReadPass;
class NativeWritePass;
class TolerantReadPass;
class ReferenceRemapPass;

class FuzzSampleAsset : public NamedAsset {
    LODESTAR_DECLARE_CLASS(FuzzSampleAsset, NamedAsset, 200)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()
    FuzzSampleAsset(MemCategory category, int32_t creationMode) : NamedAsset(category, creationMode) {}

    int32_t count = 0;
    float weight = 0.0f;
    uint8_t enabled = 0;
    CoreVector<CoreString> tags;
    Float4 color{0.0f, 0.0f, 0.0f, 0.0f};
    TransformTRS pose;
    ObjectRef next;
    ObjectId source = 0; // a typed reference

    // The layout of an older build, without `weight`: data written so is read by field names.
    static void SetOlderLayout(bool older) { olderLayout_ = older; }

private:
    static bool olderLayout_;
    template <class Pass> void VisitBinary(Pass& pass);
};

// The root record of a sample blob.
struct FuzzSampleBlob {
    uint32_t sharedCount;
    RelativePointer<uint32_t> ids;
    RelativePointer<float> weights;
    RelativeArray<int32_t> offsets;
    int32_t trailer; // shows whether the reader stayed in step with the stream

    void VisitFields(SchemaPass& pass);
    void VisitFields(NativeReadPass& pass);
    void VisitFields(SwappedReadPass& pass);
    void VisitFields(NativeWritePass& pass);
    void VisitFields(TolerantReadPass& pass);

private:
    template <class Pass> void VisitArrays(Pass& pass);
};
