/*
 * Walks a clip motion blob for each kind of pass, so that parallel code describes, reads and
 * writes one stored layout. The schema functions open and close named nested fields, the Transfer
 * templates move the same values as a flat sequence for the three binary passes, and the tolerant
 * functions repeat the nesting with names. The order pose, transforms, vector, curve data, values,
 * index table, id list, range list, flags is common to them, and a change to one family has to be
 * made in the other two.
 */
#include "animation/keyframe/clip_motion_blob_serialization.h"

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/value_layout_table_serialization.h"
#include "core/blob/relative_array_visitors.h"

namespace {

// The schema and tolerant functions take type and field names from the same constants, so a
// spelling changed here changes both the description and the read by name.
constexpr const char* kTypeNameClipMotionPose = "ClipMotionPose";
constexpr const char* kTypeNameWeightedTransform = "WeightedTransform";
constexpr const char* kTypeNameTransformValueSet = "TransformValueSet";
constexpr const char* kTypeNameClipCurveData = "ClipCurveData";
constexpr const char* kTypeNameCurveWordGroup = "CurveWordGroup";
constexpr const char* kTypeNameCurveSampleGroup = "CurveSampleGroup";
constexpr const char* kTypeNameFloatPair = "FloatPair";

constexpr const char* kFieldNamePose = "pose";
constexpr const char* kFieldNameRootTransform = "rootTransform";
constexpr const char* kFieldNameVectorA = "vectorA";
constexpr const char* kFieldNameVectorB = "vectorB";
constexpr const char* kFieldNameWeightedTransforms = "weightedTransforms";
constexpr const char* kFieldNameTransform = "transform";
constexpr const char* kFieldNameWeightA = "weightA";
constexpr const char* kFieldNameWeightB = "weightB";
constexpr const char* kFieldNameValues = "values";
// The name tables are indexed by element number in the loops below, so each needs a name for every
// element its loop visits.
constexpr const char* kFieldNameSetFloats[4] = {"float0", "float1", "float2", "float3"};
constexpr const char* kFieldNameTransformSets[2] = {"transformSet0", "transformSet1"};
constexpr const char* kFieldNameTransforms[5] = {"transform0", "transform1", "transform2", "transform3",
                                                 "transform4"};
constexpr const char* kFieldNameVector = "vector";
constexpr const char* kFieldNameCurveData = "curveData";
constexpr const char* kFieldNameWordGroup = "wordGroup";
constexpr const char* kFieldNameWords = "words";
// Used in both the word group and the sample group; the enclosing field tells the two counts
// apart.
constexpr const char* kFieldNameCurveCount = "curveCount";
constexpr const char* kFieldNameSampleGroup = "sampleGroup";
constexpr const char* kFieldNameGroupValue = "value";
constexpr const char* kFieldNameGroupFloatValue = "floatValue";
constexpr const char* kFieldNameSamples = "samples";
constexpr const char* kFieldNameLayout = "layout";
constexpr const char* kFieldNameBlobValues[6] = {"value0", "value1", "value2", "value3", "value4", "value5"};
constexpr const char* kFieldNameIndexTable = "indexTable";
constexpr const char* kFieldNameIdList = "idList";
constexpr const char* kFieldNameRangeList = "rangeList";
constexpr const char* kFieldNameFirst = "first";
constexpr const char* kFieldNameSecond = "second";
constexpr const char* kFieldNameFlags[9] = {"flag0", "flag1", "flag2", "flag3", "flag4",
                                            "flag5", "flag6", "flag7", "flag8"};

constexpr uint32_t kStoredTransformSize = 48;         // 12 floats
constexpr uint32_t kStoredWeightedTransformSize = 56; // 12 floats + 2 floats; the padding is not stored
// Two floats of four bytes each; it has to grow with the element visitor given for rangeList in
// TransferBlob.
constexpr uint32_t kStoredFloatPairSize = 8;

// --- Schema -------------------------------------------------------------------------------------

void SchemaTransformField(SchemaPass& pass, const char* name, TransformTRS& value) {
    // Compound fields pass 0 as their size where leaves pass a byte count. Every BeginField needs
    // its EndField, or the fields that follow would be nested inside this one.
    pass.BeginField(name, kTypeNameTransformTRS, &value, 0);
    VisitTransformTRS(pass, value);
    pass.EndField();
}

void SchemaFloat(SchemaPass& pass, const char* name, float& value) {
    VisitSchemaLeaf(pass, name, kTypeNameFloat, &value, 4);
}

// TransferValueSet stores the transform, the values and the four floats in this order, so a
// reordering here alone would describe data that the binary passes do not write.
void SchemaValueSet(SchemaPass& pass, const char* name, TransformValueSet& set) {
    pass.BeginField(name, kTypeNameTransformValueSet, &set, 0);
    SchemaTransformField(pass, kFieldNameTransform, set.transform);
    VisitFixedScalarArray(pass, kFieldNameValues, kTypeNameFloat, set.values);
    for (int i = 0; i < 4; ++i) {
        SchemaFloat(pass, kFieldNameSetFloats[i], set.floats[i]);
    }
    pass.EndField();
}

void SchemaPose(SchemaPass& pass, ClipMotionPose& pose) {
    pass.BeginField(kFieldNamePose, kTypeNameClipMotionPose, &pose, 0);
    SchemaTransformField(pass, kFieldNameRootTransform, pose.rootTransform);
    VisitFloat4Field(pass, kFieldNameVectorA, pose.vectorA);
    VisitFloat4Field(pass, kFieldNameVectorB, pose.vectorB);
    SchemaFixedArray(pass, kFieldNameWeightedTransforms, kTypeNameWeightedTransform, pose.weightedTransforms,
                     [](SchemaPass& p, WeightedTransform& w) {
                         SchemaTransformField(p, kFieldNameTransform, w.transform);
                         SchemaFloat(p, kFieldNameWeightA, w.weightA);
                         SchemaFloat(p, kFieldNameWeightB, w.weightB);
                     });
    SchemaValueSet(pass, kFieldNameTransformSets[0], pose.transformSet0);
    SchemaValueSet(pass, kFieldNameTransformSets[1], pose.transformSet1);
    VisitFixedScalarArray(pass, kFieldNameValues, kTypeNameFloat, pose.values);
    pass.EndField();
}

// The binary walk has no counterpart to the groups opened here: TransferCurveData moves their
// contents back to back. The two must still agree on the order of the leaves.
void SchemaCurveData(SchemaPass& pass, ClipCurveData& data) {
    pass.BeginField(kFieldNameCurveData, kTypeNameClipCurveData, &data, 0);
    pass.BeginField(kFieldNameWordGroup, kTypeNameCurveWordGroup, &data.wordGroup, 0);
    VisitRelativeIntArray(pass, kFieldNameWords, kTypeNameIntC, data.wordGroup.words.data,
                          data.wordGroup.words.count);
    VisitSchemaLeaf(pass, kFieldNameCurveCount, kTypeNameIntC, &data.wordGroup.curveCount, 4);
    pass.EndField();
    pass.BeginField(kFieldNameSampleGroup, kTypeNameCurveSampleGroup, &data.sampleGroup, 0);
    VisitSchemaLeaf(pass, kFieldNameGroupValue, kTypeNameIntA, &data.sampleGroup.value, 4);
    VisitSchemaLeaf(pass, kFieldNameCurveCount, kTypeNameIntC, &data.sampleGroup.curveCount, 4);
    SchemaFloat(pass, kFieldNameSampleRate, data.sampleGroup.sampleRate);
    SchemaFloat(pass, kFieldNameGroupFloatValue, data.sampleGroup.floatValue);
    VisitRelativeFloatArray(pass, kFieldNameSamples, data.sampleGroup.samples.data,
                            data.sampleGroup.samples.count);
    pass.EndField();
    pass.BeginField(kFieldNameLayout, kTypeNameValueLayoutTable, &data.layout, 0);
    VisitValueLayoutTable(pass, data.layout);
    pass.EndField();
    pass.EndField();
}

// --- Binary reads and the write -----------------------------------------------------------------
// The three binary passes store the same fields in the same order; Transfer reads or writes one
// value, and the arrays differ only in how their count is taken.

template <class Pass, class T, uint32_t N, class VisitElement>
void TransferFixedArray(Pass& pass, FixedCapacityArray<T, N>& array, uint32_t storedSize,
                        VisitElement visitElement) {
    ReadFixedArrayBinary(pass, array, storedSize, visitElement);
}
// Overload resolution prefers this version for NativeWritePass because its pass type is fixed,
// which lets TransferPose make one call for reading and writing. The stored size is left unnamed,
// as the write works from the array alone.
template <class T, uint32_t N, class VisitElement>
void TransferFixedArray(NativeWritePass& pass, FixedCapacityArray<T, N>& array, uint32_t,
                        VisitElement visitElement) {
    WriteFixedArray(pass, array, visitElement);
}

template <class Pass, class T, class VisitElement>
void TransferRecordArray(Pass& pass, RelativeArray<T>& array, uint32_t storedSize, const char* typeName,
                         VisitElement visitElement) {
    ReadRecordArrayBinary(pass, array, storedSize, typeName, visitElement);
}
// Chosen for writes in the same way as the fixed-array version; the stored size and type name
// serve only the reading side.
template <class T, class VisitElement>
void TransferRecordArray(NativeWritePass& pass, RelativeArray<T>& array, uint32_t, const char*,
                         VisitElement visitElement) {
    WriteRecordArray(pass, array, visitElement);
}

template <class Pass> void TransferValueSet(Pass& pass, TransformValueSet& set) {
    VisitTransformTRS(pass, set.transform);
    VisitFixedScalarArray(pass, kFieldNameValues, kTypeNameFloat, set.values);
    // These go as bare values with no count ahead of them, so the length of set.floats is part of
    // the format.
    for (float& f : set.floats) {
        pass.Transfer(f);
    }
}

template <class Pass> void TransferPose(Pass& pass, ClipMotionPose& pose) {
    VisitTransformTRS(pass, pose.rootTransform);
    VisitFloat4(pass, pose.vectorA);
    VisitFloat4(pass, pose.vectorB);
    // An element takes 48 bytes for the transform and 4 for each weight, 56 in all. A value added
    // to the visitor must be added to kStoredWeightedTransformSize too, or reads would be given a
    // wrong element size.
    TransferFixedArray(pass, pose.weightedTransforms, kStoredWeightedTransformSize,
                       [](Pass& p, WeightedTransform& w) {
                           VisitTransformTRS(p, w.transform);
                           p.Transfer(w.weightA);
                           p.Transfer(w.weightB);
                       });
    TransferValueSet(pass, pose.transformSet0);
    TransferValueSet(pass, pose.transformSet1);
    VisitFixedScalarArray(pass, kFieldNameValues, kTypeNameFloat, pose.values);
}

template <class Pass> void TransferCurveData(Pass& pass, RelativePointer<ClipCurveData>& field) {
    ClipCurveData scratch{}; // without storage the stored data is still read past (or an empty one written)
    ClipCurveData* data = ResolveOrCreateRecord(pass, field);
    if (data == nullptr) {
        // With no record the fields still have to go by, or the blob values that follow in
        // TransferBlob would be taken from the curve data's bytes.
        data = &scratch;
    }
    VisitRelativeIntArray(pass, kFieldNameWords, kTypeNameIntC, data->wordGroup.words.data,
                          data->wordGroup.words.count);
    // Both curveCount fields are four bytes wide, so exchanging them would still parse while
    // giving each group the other's count.
    pass.Transfer(data->wordGroup.curveCount);
    pass.Transfer(data->sampleGroup.value);
    pass.Transfer(data->sampleGroup.curveCount);
    pass.Transfer(data->sampleGroup.sampleRate);
    pass.Transfer(data->sampleGroup.floatValue);
    VisitRelativeFloatArray(pass, kFieldNameSamples, data->sampleGroup.samples.data,
                            data->sampleGroup.samples.count);
    VisitValueLayoutTable(pass, data->layout);
}

// Each Transfer call fills its argument or stores it, depending on the pass, so this one sequence
// defines the binary format in both directions.
template <class Pass> void TransferBlob(Pass& pass, ClipMotionBlob& blob) {
    TransferPose(pass, blob.pose);
    for (TransformTRS& t : blob.transforms) {
        VisitTransformTRS(pass, t);
    }
    VisitFloat4(pass, blob.vector);
    TransferCurveData(pass, blob.curveData);
    // The loop follows the array's own length, while the named walks count to 6 by a literal and
    // use six names. Resizing values means changing those as well, and it alters the format.
    for (float& v : blob.values) {
        pass.Transfer(v);
    }
    VisitFixedScalarArray(pass, kFieldNameIndexTable, kTypeNameIntA, blob.indexTable);
    VisitRelativeIntArray(pass, kFieldNameIdList, kTypeNameIntC, blob.idList.data, blob.idList.count);
    TransferRecordArray(pass, blob.rangeList, kStoredFloatPairSize, kTypeNameFloatPair,
                        [](Pass& p, FloatPair& f) {
                            p.Transfer(f.first);
                            p.Transfer(f.second);
                        });
    for (bool& flag : blob.flags) {
        // The flag goes through a byte because a bool may hold only true or false: any nonzero
        // byte read becomes true, and a write stores exactly 1 or 0 and leaves the flag as it was.
        uint8_t byte = flag ? 1 : 0;
        pass.Transfer(byte);
        flag = byte != 0;
    }
    // Flags are single bytes, so nine of them starting on a four-byte boundary are padded by
    // three, to 12.
    pass.Align();
}

// --- Tolerant -----------------------------------------------------------------------------------

void TolerantTransformField(TolerantReadPass& pass, const char* name, TransformTRS& value) {
    // The members are visited inside the callback, which leaves it to VisitTolerantField whether
    // and when they are read; the larger tolerant fields below are built the same way.
    VisitTolerantField(pass, name, kTypeNameTransformTRS, &value, [&] { VisitTransformTRS(pass, value); });
}

void TolerantValueSet(TolerantReadPass& pass, const char* name, TransformValueSet& set) {
    VisitTolerantField(pass, name, kTypeNameTransformValueSet, &set, [&] {
        TolerantTransformField(pass, kFieldNameTransform, set.transform);
        VisitFixedScalarArray(pass, kFieldNameValues, kTypeNameFloat, set.values);
        for (int i = 0; i < 4; ++i) {
            VisitFloatField(pass, kFieldNameSetFloats[i], set.floats[i]);
        }
    });
}

void TolerantPose(TolerantReadPass& pass, ClipMotionPose& pose) {
    VisitTolerantField(pass, kFieldNamePose, kTypeNameClipMotionPose, &pose, [&] {
        TolerantTransformField(pass, kFieldNameRootTransform, pose.rootTransform);
        VisitFloat4Field(pass, kFieldNameVectorA, pose.vectorA);
        VisitFloat4Field(pass, kFieldNameVectorB, pose.vectorB);
        TolerantFixedArray(pass, kFieldNameWeightedTransforms, kTypeNameWeightedTransform,
                           pose.weightedTransforms, [](TolerantReadPass& p, WeightedTransform& w) {
                               TolerantTransformField(p, kFieldNameTransform, w.transform);
                               VisitFloatField(p, kFieldNameWeightA, w.weightA);
                               VisitFloatField(p, kFieldNameWeightB, w.weightB);
                           });
        TolerantValueSet(pass, kFieldNameTransformSets[0], pose.transformSet0);
        TolerantValueSet(pass, kFieldNameTransformSets[1], pose.transformSet1);
        VisitFixedScalarArray(pass, kFieldNameValues, kTypeNameFloat, pose.values);
    });
}

void TolerantCurveData(TolerantReadPass& pass, RelativePointer<ClipCurveData>& field) {
    // The record must exist before the field is visited, since its address is passed and the
    // callback writes into it. With no record the function returns at once instead of using a
    // scratch one, and VisitClipMotionBlob goes on with the next named field.
    ClipCurveData* data = ResolveOrCreateRecord(pass, field);
    if (data == nullptr) {
        return;
    }
    VisitTolerantField(pass, kFieldNameCurveData, kTypeNameClipCurveData, data, [&] {
        VisitTolerantField(pass, kFieldNameWordGroup, kTypeNameCurveWordGroup, &data->wordGroup, [&] {
            VisitRelativeIntArray(pass, kFieldNameWords, kTypeNameIntC, data->wordGroup.words.data,
                                  data->wordGroup.words.count);
            VisitIntFieldC(pass, kFieldNameCurveCount, data->wordGroup.curveCount);
        });
        VisitTolerantField(pass, kFieldNameSampleGroup, kTypeNameCurveSampleGroup, &data->sampleGroup, [&] {
            VisitIntFieldA(pass, kFieldNameGroupValue, data->sampleGroup.value);
            VisitIntFieldC(pass, kFieldNameCurveCount, data->sampleGroup.curveCount);
            VisitFloatField(pass, kFieldNameSampleRate, data->sampleGroup.sampleRate);
            VisitFloatField(pass, kFieldNameGroupFloatValue, data->sampleGroup.floatValue);
            VisitRelativeFloatArray(pass, kFieldNameSamples, data->sampleGroup.samples.data,
                                    data->sampleGroup.samples.count);
        });
        // The layout's record is obtained before its field is visited. The result is not kept,
        // because VisitValueLayoutTable takes data->layout itself.
        ResolveOrCreateRecord(pass, data->layout);
        VisitTolerantField(pass, kFieldNameLayout, kTypeNameValueLayoutTable, &data->layout,
                           [&] { VisitValueLayoutTable(pass, data->layout); });
    });
}

} // namespace

void VisitClipMotionBlob(SchemaPass& pass, ClipMotionBlob& blob) {
    SchemaPose(pass, blob.pose);
    for (int i = 0; i < 5; ++i) {
        SchemaTransformField(pass, kFieldNameTransforms[i], blob.transforms[i]);
    }
    VisitFloat4Field(pass, kFieldNameVector, blob.vector);
    ClipCurveData scratch{};
    // A blob without curve data is described through an empty scratch record, so the curve fields
    // are listed whether or not the record exists. Both operands are lvalues of one type, so an
    // existing record is passed by reference and not copied.
    SchemaCurveData(pass, blob.curveData.Peek() != nullptr ? *blob.curveData.Peek() : scratch);
    for (int i = 0; i < 6; ++i) {
        SchemaFloat(pass, kFieldNameBlobValues[i], blob.values[i]);
    }
    VisitFixedScalarArray(pass, kFieldNameIndexTable, kTypeNameIntA, blob.indexTable);
    VisitRelativeIntArray(pass, kFieldNameIdList, kTypeNameIntC, blob.idList.data, blob.idList.count);
    SchemaRecordArray(pass, kFieldNameRangeList, kTypeNameFloatPair, blob.rangeList,
                      [](SchemaPass& p, FloatPair& f) {
                          SchemaFloat(p, kFieldNameFirst, f.first);
                          SchemaFloat(p, kFieldNameSecond, f.second);
                      });
    for (uint32_t i = 0; i < kClipMotionBlobFlagCount; ++i) {
        VisitSchemaLeaf(pass, kFieldNameFlags[i], kTypeNameBool, &blob.flags[i], 1);
    }
    // Matches the Align that ends TransferBlob, so the padding after the flags is accounted for in
    // the schema walk too.
    pass.Align();
}

// The two reads and the write differ only in the type of the pass; overloads reached from
// TransferBlob pick the reading or writing array helpers.
void VisitClipMotionBlob(NativeReadPass& pass, ClipMotionBlob& blob) {
    TransferBlob(pass, blob);
}

void VisitClipMotionBlob(SwappedReadPass& pass, ClipMotionBlob& blob) {
    TransferBlob(pass, blob);
}

void VisitClipMotionBlob(NativeWritePass& pass, ClipMotionBlob& blob) {
    TransferBlob(pass, blob);
}

void VisitClipMotionBlob(TolerantReadPass& pass, ClipMotionBlob& blob) {
    TolerantPose(pass, blob.pose);
    for (int i = 0; i < 5; ++i) {
        TolerantTransformField(pass, kFieldNameTransforms[i], blob.transforms[i]);
    }
    VisitFloat4Field(pass, kFieldNameVector, blob.vector);
    TolerantCurveData(pass, blob.curveData);
    for (int i = 0; i < 6; ++i) {
        VisitFloatField(pass, kFieldNameBlobValues[i], blob.values[i]);
    }
    VisitFixedScalarArray(pass, kFieldNameIndexTable, kTypeNameIntA, blob.indexTable);
    VisitRelativeIntArray(pass, kFieldNameIdList, kTypeNameIntC, blob.idList.data, blob.idList.count);
    TolerantRecordArray(pass, kFieldNameRangeList, kTypeNameFloatPair, blob.rangeList,
                        [](TolerantReadPass& p, FloatPair& f) {
                            VisitFloatField(p, kFieldNameFirst, f.first);
                            VisitFloatField(p, kFieldNameSecond, f.second);
                        });
    for (uint32_t i = 0; i < kClipMotionBlobFlagCount; ++i) {
        // The byte starts from the current flag, so a flag the pass leaves untouched keeps its
        // value.
        uint8_t byte = blob.flags[i] ? 1 : 0;
        pass.VisitFlag(&byte, kFieldNameFlags[i], kTypeNameBool, 0);
        blob.flags[i] = byte != 0;
    }
}

// The pass is unnamed because nothing is handed to it. If a field holding an object reference were
// added to the blob, it would have to be visited here.
void VisitClipMotionBlob(ReferenceRemapPass&, ClipMotionBlob& blob) {
    // No references: only the cached addresses of the two lists are refreshed.
    blob.idList.Resolve();
    blob.rangeList.Resolve();
}
