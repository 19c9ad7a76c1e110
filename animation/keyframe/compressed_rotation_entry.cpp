/*
 * Converts a rotation curve entry to and from three bit-packed arrays, and walks that packed entry
 * through the serialization passes. Compressing copies the path and wrap modes and hands the keys
 * to the packing functions; expanding asks for the packed key count first, sizes the target and
 * then unpacks into it. The binary reads and the write carry no field names, so both must go
 * through the fields in the same order, with the same alignment steps. Reading does not check that
 * the arrays agree with each other: that comes out only when the entry is expanded.
 */
#include "animation/keyframe/compressed_rotation_entry.h"

#include "animation/keyframe/keyframe_curve_serialization.h"
#include "animation/runtime_core/rotation_key_packing.h"
#include "core/serialization/field_visitors.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"

namespace {

constexpr const char* kSourceName = "compressed_rotation_entry.cpp";
constexpr const char* kFieldNameTimes = "times";
constexpr const char* kFieldNameRotations = "rotations";
constexpr const char* kFieldNameSlopes = "slopes";
constexpr const char* kFieldNameElementCount = "elementCount";
constexpr const char* kFieldNameRange = "range";
constexpr const char* kFieldNameStart = "start";
constexpr const char* kFieldNameBytes = "bytes";
constexpr const char* kFieldNameBitSize = "bitSize";

// The plain form alone goes without a bit size; the schema, binary and tolerant code all ask here,
// so they agree on which arrays carry one.
bool HasBitSize(BitPackedForm form) {
    return form != BitPackedForm::kPlain;
}

// --- Schema -------------------------------------------------------------------------------------

void SchemaPacked(SchemaPass& pass, const char* name, BitPackedArray& array, BitPackedForm form) {
    // The type name is the same for all three forms, but the sub-fields declared under it differ,
    // in the order in which the binary form stores them.
    pass.BeginField(name, kTypeNameBitPackedArray, &array, 0);
    VisitSchemaLeaf(pass, kFieldNameElementCount, kTypeNameIntC, &array.elementCount, 4);
    if (form == BitPackedForm::kQuantised) {
        VisitSchemaLeaf(pass, kFieldNameRange, kTypeNameFloat, &array.range, 4);
        VisitSchemaLeaf(pass, kFieldNameStart, kTypeNameFloat, &array.start, 4);
    }
    VisitByteArray(pass, kFieldNameBytes, &array.bytes);
    if (HasBitSize(form)) {
        VisitSchemaLeaf(pass, kFieldNameBitSize, kTypeNameByte, &array.bitSize, 1);
    }
    pass.EndField();
    pass.Align();
}

// --- Binary -------------------------------------------------------------------------------------

template <class Pass> void ReadBytes(Pass& pass, CoreVector<uint8_t>& bytes) {
    if (pass.OutOfLine()) {
        // Announced out of line: the announcement is consumed and the bytes stay as they were.
        pass.SetOutOfLine(false);
        uint32_t count = 0;
        uint32_t offset = 0;
        // Count and offset still occupy eight bytes of the stream; without these two reads the
        // fields that follow would be read from them.
        pass.Read(count);
        pass.Read(offset);
        return;
    }
    uint32_t count = 0;
    // A refused count leaves the array's previous bytes in place, and nothing is allocated for it.
    if (!pass.ReadArrayCount(count, 1)) {
        return;
    }
    bytes.resize(count);
    if (count != 0) {
        pass.ReadBlock(bytes.data(), count);
    }
}

// The form is not stored, so the caller must pass the one the array was written with. An empty
// sized array takes 4 bytes of element count, 4 of byte count and 1 of bit size, padded to 12;
// with 5 packed bytes it is 13 padded to 16, then 17 padded to 20.
template <class Pass> void ReadPacked(Pass& pass, BitPackedArray& array, BitPackedForm form) {
    pass.Read(array.elementCount);
    if (form == BitPackedForm::kQuantised) {
        pass.Read(array.range);
        pass.Read(array.start);
    }
    ReadBytes(pass, array.bytes);
    pass.Align();
    if (HasBitSize(form)) {
        pass.Read(array.bitSize);
    }
    pass.Align();
}

// Mirrors ReadPacked step for step; a change to one needs the same change in the other, or later
// fields shift.
void WritePacked(NativeWritePass& pass, const BitPackedArray& array, BitPackedForm form) {
    pass.Write(array.elementCount);
    if (form == BitPackedForm::kQuantised) {
        pass.Write(array.range);
        pass.Write(array.start);
    }
    const uint32_t count = static_cast<uint32_t>(array.bytes.size());
    // The count is written for an empty array too, because the reader expects it before it decides
    // whether a block follows.
    pass.Write(count);
    if (count != 0) {
        pass.WriteBlock(array.bytes.data(), count);
    }
    pass.Align();
    if (HasBitSize(form)) {
        pass.Write(array.bitSize);
    }
    pass.Align();
}

// One body serves the native and the swapped read, so the two cannot drift apart in field order.
// The path can end at any byte, hence the alignment before the first array.
template <class Pass> void ReadEntryBinary(Pass& pass, CompressedRotationEntry& entry) {
    VisitString(pass, kFieldNameEntryPath, entry.path);
    pass.Align();
    ReadPacked(pass, entry.times, BitPackedForm::kSized);
    ReadPacked(pass, entry.rotations, BitPackedForm::kPlain);
    ReadPacked(pass, entry.slopes, BitPackedForm::kQuantised);
    pass.Read(entry.preWrapMode);
    pass.Read(entry.postWrapMode);
}

// --- Tolerant -----------------------------------------------------------------------------------

void TolerantPacked(TolerantReadPass& pass, const char* name, BitPackedArray& array, BitPackedForm form) {
    VisitTolerantField(pass, name, kTypeNameBitPackedArray, &array, [&] {
        // Every form shares the type name; a form matches only the sub-fields it has, so a
        // stored range, start or bit size never leaks into a form that keeps them at 0.
        VisitIntFieldC(pass, kFieldNameElementCount, array.elementCount);
        if (form == BitPackedForm::kQuantised) {
            VisitFloatField(pass, kFieldNameRange, array.range);
            VisitFloatField(pass, kFieldNameStart, array.start);
        }
        const int32_t count = pass.FindByteBlob(kFieldNameBytes);
        if (count >= 0) {
            // The blob goes into a local array first and is swapped in only after a successful
            // read, so a failed read keeps the old bytes. A negative count, meaning no blob was
            // found, keeps them as well.
            CoreVector<uint8_t> bytes(static_cast<size_t>(count));
            if (pass.ReadByteBlob(static_cast<uint32_t>(count), bytes.data())) {
                array.bytes.swap(bytes);
            }
        }
        if (HasBitSize(form)) {
            pass.VisitFlag(&array.bitSize, kFieldNameBitSize, kTypeNameByte, 0);
        }
    });
}

} // namespace

// Takes the wrap modes in their stored form, not as playback codes, so they can be written out
// unchanged; ExpandInto does the translation on the way back.
void CompressedRotationEntry::CompressFrom(const RotationCurveEntry& source) {
    path = source.path;
    preWrapMode = source.curve.GetStoredPreWrapMode();
    postWrapMode = source.curve.GetStoredPostWrapMode();
    const QuatKeyCurve::KeyArray& keys = source.curve.GetKeys();
    PackRotationKeys(keys.data(), keys.size(), times, rotations, slopes);
}

// The path and wrap modes are set before the keys are looked at, which is why they survive when
// the packed arrays turn out to be damaged.
bool CompressedRotationEntry::ExpandInto(RotationCurveEntry& target) const {
    target.path = path;
    // The stored modes go back through the playback codes that the curve's setters take.
    target.curve.SetPreWrapMode(PlaybackCodeFromCurveWrapMode(preWrapMode));
    target.curve.SetPostWrapMode(PlaybackCodeFromCurveWrapMode(postWrapMode));
    QuatKeyCurve::KeyArray& keys = target.curve.GetKeys();
    // A negative count means that the three arrays do not fit together. It is tested before the
    // cast to unsigned, where -1 would become 4294967295 keys.
    const int64_t count = PackedRotationKeyCount(times, rotations, slopes);
    bool expanded = false;
    if (count >= 0 && keys.Resize(static_cast<uint32_t>(count))) {
        expanded = UnpackRotationKeys(times, rotations, slopes, keys.data());
    }
    // Reached by a negative count, a failed resize or a failed unpack. The last may already have
    // written some keys, so the array is emptied rather than left half filled.
    if (!expanded) {
        keys.Resize(0);
        char text[256];
        FormatBoundedArgs(text, sizeof(text),
                          "The compressed rotation curve of '%s' is damaged; it is read without keys",
                          path.c_str());
        LogMessage(text, 0, kSourceName, __LINE__, kLogModeError, 0, 0);
    }
    // The keys were changed directly in the curve's own array, so anything it cached from the old
    // ones must go, on the failure path too.
    target.curve.InvalidateCache();
    return expanded;
}

// Declares the fields in the order in which the binary passes read and write them; a field added
// here belongs at the same place there.
void CompressedRotationEntry::VisitFields(SchemaPass& pass) {
    VisitString(pass, kFieldNameEntryPath, path);
    SchemaPacked(pass, kFieldNameTimes, times, BitPackedForm::kSized);
    SchemaPacked(pass, kFieldNameRotations, rotations, BitPackedForm::kPlain);
    SchemaPacked(pass, kFieldNameSlopes, slopes, BitPackedForm::kQuantised);
    VisitSchemaLeaf(pass, kFieldNamePreWrapMode, kTypeNameIntA, &preWrapMode, 4);
    VisitSchemaLeaf(pass, kFieldNamePostWrapMode, kTypeNameIntA, &postWrapMode, 4);
}

void CompressedRotationEntry::VisitFields(NativeReadPass& pass) {
    ReadEntryBinary(pass, *this);
}

void CompressedRotationEntry::VisitFields(SwappedReadPass& pass) {
    ReadEntryBinary(pass, *this);
}

void CompressedRotationEntry::VisitFields(NativeWritePass& pass) {
    VisitString(pass, kFieldNameEntryPath, path);
    pass.Align();
    WritePacked(pass, times, BitPackedForm::kSized);
    WritePacked(pass, rotations, BitPackedForm::kPlain);
    WritePacked(pass, slopes, BitPackedForm::kQuantised);
    pass.Write(preWrapMode);
    pass.Write(postWrapMode);
}

// Fields are looked up by name here, so the names and types must stay those that the schema pass
// declares.
void CompressedRotationEntry::VisitFields(TolerantReadPass& pass) {
    VisitString(pass, kFieldNameEntryPath, path);
    TolerantPacked(pass, kFieldNameTimes, times, BitPackedForm::kSized);
    TolerantPacked(pass, kFieldNameRotations, rotations, BitPackedForm::kPlain);
    TolerantPacked(pass, kFieldNameSlopes, slopes, BitPackedForm::kQuantised);
    VisitIntFieldA(pass, kFieldNamePreWrapMode, preWrapMode);
    VisitIntFieldA(pass, kFieldNamePostWrapMode, postWrapMode);
}

void CompressedRotationEntry::VisitFields(ReferenceRemapPass&) {
    // No references.
}
