// The stored form of RigAsset in the six passes.

#include <type_traits>

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/rig/rig_asset.h"
#include "animation/rig/rig_blob_serialization.h"
#include "core/serialization/field_visitors.h"
#include "services/serialization/serialization.h"

namespace {

constexpr const char* kFieldNameBlobSize = "blobSize";
constexpr const char* kFieldNameRoot = "root";
constexpr const char* kFieldNameNameTable = "nameTable";

} // namespace

// Every VisitFields overload below ends up here, so the blob size, root record and name table keep
// one order whichever pass runs. The size is visited first because PrepareBlobRoot takes it to
// prepare the root.
template <class Pass> void RigAsset::VisitBody(Pass& pass) {
    VisitBlobScalar(pass, kFieldNameBlobSize, kTypeNameIntC, blobSize_);
    BlobAllocator* previous = pass.GetBlobAllocator();
    // During the root visit the pass takes its records from this asset's arena, so they belong to
    // the asset; the former allocator is put back before the name table is visited.
    pass.SetBlobAllocator(&arena_);
    // The schema and remap passes describe the form from a default local root.
    constexpr bool kDescribesOnly =
        std::is_same_v<Pass, SchemaPass> || std::is_same_v<Pass, ReferenceRemapPass>;
    // The last argument is false for the schema and remap passes, which visit the local root
    // whatever comes back here.
    RigData* root = PrepareBlobRoot(pass, arena_, root_, blobSize_, !kDescribesOnly);
    RigData local;
    const auto visitRoot = [](auto& p, RigData& r) { VisitRigData(p, r); };
    // Without storage (reported by the memory system) the local root keeps the stream in step.
    VisitBlobInlineRecord(pass, kFieldNameRoot, kTypeNameRigData,
                          kDescribesOnly || root == nullptr ? local : *root, visitRoot);
    pass.SetBlobAllocator(previous);
    VisitBlobInlineRecord(pass, kFieldNameNameTable, kTypeNameIdNameTable, nameTable_,
                          [](auto& p, IdNameTable& table) { table.VisitFields(p); });
}

void RigAsset::VisitFields(SchemaPass& pass) {
    NamedAsset::VisitFields(pass);
    // Only this pass and the tolerant read wrap the body in VisitClassTop under the class name;
    // the other four visit it straight after the base class's fields.
    VisitClassTop(pass, StaticTypeName(), this, [&] { VisitBody(pass); });
}

void RigAsset::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}

void RigAsset::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}

void RigAsset::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}

void RigAsset::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { VisitBody(pass); });
}

void RigAsset::VisitFields(ReferenceRemapPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}
