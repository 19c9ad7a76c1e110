#pragma once
// Sample content of the engine's stored classes and records, for the readers' seeds: each function
// fills a new object or record with small valid content. Variant 0 is the empty (default) object,
// variants 1 and 2 carry content; the objects named by references are not there (the class readers
// read one object alone).

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/keyframe/keyframe_curve.h"
#include "core/blob/blob_allocator.h"
#include "core/objects/base_object.h"

void FillSceneEntitySample(BaseObject* object, int variant);
void FillEntityComponentSample(BaseObject* object, int variant);
void FillEnableableComponentSample(BaseObject* object, int variant);
void FillTransformComponentSample(BaseObject* object, int variant);
// The tag and layer tables are process-wide: every variant starts from the built-in content.
void FillTagLayerRegistrySample(BaseObject* object, int variant);
// Curves of every list (rotations compressed in variant 2), events and a motion blob with curve
// data, a value-layout table and both lists.
void FillKeyframeClipSample(BaseObject* object, int variant);
void FillRigAssetSample(BaseObject* object, int variant);
// Properties of every kind by name (variant 2 all four lists).
void FillMaterialSample(BaseObject* object, int variant);
// Variant 0: a never-read controller; others: the full test controller with two clip references.
void FillControllerAssetSample(BaseObject* object, int variant);
// The enableable fields and material slots, one of them empty.
void FillRendererComponentSample(BaseObject* object, int variant);
// The enableable fields, both references, a culling value and the two flags.
void FillAnimationStateComponentSample(BaseObject* object, int variant);

void FillFloatCurveSample(FloatKeyCurve& curve, int variant);
void FillVec3CurveSample(Vec3KeyCurve& curve, int variant);
void FillQuatCurveSample(QuatKeyCurve& curve, int variant);
// Records of the blob come from the allocator, as in a clip's arena.
void FillMotionBlobSample(ClipMotionBlob& blob, BlobAllocator& allocator, int variant);
void FillValueLayoutTableSample(RelativePointer<ValueLayoutTable>& table, BlobAllocator& allocator,
                                int variant);
