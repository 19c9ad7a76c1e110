// The stored form of ControllerAsset in the six passes.

#include <cstdio>

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/controller_blob_serialization.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/object_ref_vector_visitors.h"
#include "services/log/log_service.h"
#include "services/serialization/empty_visit_fields.h"
#include "services/serialization/serialization.h"

namespace {

// Field names are part of the stored form: the tolerant read finds a field by its name, so after a
// rename it would miss that field in data already stored.
constexpr const char* kFieldNameBlobSize = "blobSize";
constexpr const char* kFieldNameController = "controller";
constexpr const char* kFieldNameNameTable = "nameTable";
constexpr const char* kFieldNameClips = "clips";

// The live blob is visited by the passes that fill or store it; the others see a zeroed root.
template <class Pass> constexpr bool kVisitsLiveBlob = Pass::kIsReading || Pass::kIsWriting;
// Set by hand, so that the tolerant read fills the live root whatever its own pass constants say.
template <> constexpr bool kVisitsLiveBlob<TolerantReadPass> = true;

void VisitRootField(SchemaPass& pass, ControllerData& root) {
    pass.BeginField(kFieldNameController, kTypeNameControllerData, &root, 0);
    VisitControllerData(pass, root);
    pass.EndField();
}
void VisitRootField(TolerantReadPass& pass, ControllerData& root) {
    VisitTolerantField(pass, kFieldNameController, kTypeNameControllerData, &root,
                       [&] { VisitControllerData(pass, root); });
}
// The two overloads above win for their exact pass types; the native, swapped and remap passes
// land here and visit the root with no field wrapper around it.
template <class Pass> void VisitRootField(Pass& pass, ControllerData& root) {
    VisitControllerData(pass, root);
}

} // namespace

template <class Pass> void ControllerAsset::VisitBlob(Pass& pass) {
    BlobAllocator* previous = pass.GetBlobAllocator();
    // The asset's arena is the pass's allocator just for the blob, so records made by a read land
    // there. The previous allocator has to be back before VisitBody goes on to the name table and
    // the clip list.
    pass.SetBlobAllocator(&arena_);
    PrepareBlobRoot(pass, arena_, root_, blobSize_, kVisitsLiveBlob<Pass>);
    if (kVisitsLiveBlob<Pass> && root_ != nullptr) {
        VisitRootField(pass, *root_);
    } else {
        // No live blob for this pass, or no storage for one (reported): a zeroed local root keeps
        // the stream in step.
        ControllerData local{};
        VisitRootField(pass, local);
    }
    pass.SetBlobAllocator(previous);
}

template <class Pass> void ControllerAsset::VisitBody(Pass& pass) {
    // The size goes first because VisitBlob hands blobSize_ to PrepareBlobRoot, so a read must
    // have filled it by then. The order of these calls is the stored order.
    VisitBlobScalar(pass, kFieldNameBlobSize, kTypeNameIntC, blobSize_);
    VisitBlob(pass);
    VisitBlobInlineRecord(pass, kFieldNameNameTable, kTypeNameIdNameTable, nameTable_,
                          [](auto& p, IdNameTable& table) { table.VisitFields(p); });
    VisitObjectRefVector(pass, kFieldNameClips, KeyframeClipRefTypeName(), clipReferences_);
    VisitBlobAlign(pass);
}

void ControllerAsset::VisitFields(SchemaPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { VisitBody(pass); });
}

void ControllerAsset::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}

void ControllerAsset::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}

void ControllerAsset::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBody(pass);
}

void ControllerAsset::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { VisitBody(pass); });
}

void ControllerAsset::VisitFields(ReferenceRemapPass& pass) {
    // The remap leaves out the NamedAsset part and walks a zeroed local root instead of the blob;
    // the object references it is after are those in clipReferences_.
    EmptyVisitFields(pass);
    VisitBody(pass);
}
