#pragma once
// TolerantReadPass: reads an object's data stored under another type tree (an older or newer build,
// or the other byte order with kTransferOtherByteOrder). Each field is matched by name and type name
// in the stored tree; the class's current tree (from SchemaPass) tells which stored parts have the
// same layout and may be read in place.
//
// Field protocol:
//   int r = pass.BeginField(name, typeName, &converter);
//   r == 0: the field is missing: keep the value, and do NOT call EndField.
//   r  > 0: stored with this type name: read in place (ReadInt32/ReadFloat/... for a scalar, or the
//           child fields by name for a record).
//   r  < 0: stored with another type name: when converter is set (by the caller, or filled in from
//           the converters registered for the stored and requested type names) call
//           converter(&value, pass), which reads the stored field with the Stored* helpers.
//   r == 2: (only answered for the element field of an array) the elements are stored with the same
//           layout as now: read them one after another in place (NextElement, or ReadElementsInPlace
//           for flat elements).
//   EndField() follows whenever r != 0.
// VisitTolerantField (tolerant_field.h) takes these steps for one field given its in-place read;
// fields are read through it.
//
// Array protocol:
//   uint32_t count;
//   if (pass.BeginArray(containerName, &count)) {        // false: missing, container unchanged
//       ...resize to count...
//       if (count != 0) {
//           int r = pass.BeginField(elementName, elementType, nullptr);  // the probe
//           if (r == 2) {
//               for (i...) { pass.NextElement(); ...read element i in place... }
//               pass.EndField();
//           } else {
//               if (r != 0) pass.EndField();
//               for (i...) {                               // each element matched by name
//                   TolerantConverter c = nullptr;
//                   int e = pass.BeginField(elementName, elementType, &c);
//                   ...as a field...; if (e != 0) pass.EndField();
//               }
//           }
//       }
//       pass.EndArray();
//   }
// The probe never consumes an element; every later BeginField of the element takes the next one.
//
// Versions: SetVersion(n) declares the current version of the innermost open field; the
// StoredVersion* tests compare with the version stored for it.
//
// Texts: field names and type names handed to the pass are literals or other texts that stay valid
// and unchanged for the life of the process (lookups remember them by address).
//
// Bad data: every count and size is checked against the stored bytes; a read that does not fit
// fails the pass with one report naming the stream and leaves the target unchanged.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/serialization/byte_swap.h"
#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"
#include "services/serialization/type_tree.h"

class TolerantReadPass;
class BufferedReader;

// The per-field entry points are small once the lockstep leaf is taken; compilers that size them
// with the whole fallback in view would otherwise leave them as calls.
#if defined(__GNUC__)
#define TOLERANT_READ_INLINE inline __attribute__((always_inline))
#else
#define TOLERANT_READ_INLINE inline
#endif

// Reads the stored field (in its stored type) into the value at data.
using TolerantConverter = void (*)(void* data, TolerantReadPass& pass);

class TolerantReadPass : public PassBase {
public:
    static constexpr bool kIsReading = true;
    static constexpr bool kIsWriting = false;
    static constexpr uint32_t kMaxDepth = 48;

    // data/size: the object's stored bytes (positions and alignment count from data). stored: the
    // tree they were written with. current: the class's tree now (null: nothing is read in place by
    // layout, every element is matched by name). The trees, the data and the stream name must outlive
    // the pass; fields may nest kMaxDepth deep.
    TolerantReadPass(const TypeTree& stored, const TypeTree* current, const void* data, uint32_t size,
                     uint32_t transferFlags, const char* streamName);

    // Fields.
    TOLERANT_READ_INLINE int BeginField(const char* name, const char* typeName,
                                        TolerantConverter* converter) {
        if (BeginLeafInStep(name, typeName))
            return 1;
        return BeginFieldNotLeafInStep(name, typeName, converter);
    }
    TOLERANT_READ_INLINE void EndField() {
        if (leafOpen_) {
            leafOpen_ = false;
            if (failed_)
                return;
            pos_ = leafEnd_;
            blockEnd_ = Top().end;
            return;
        }
        if (depth_ > 1 && !Top().isArray) {
            const uint32_t end = Top().end;
            --depth_;
            if (failed_)
                return;
            pos_ = end;
            blockEnd_ = Top().end;
            return;
        }
        EndFieldNotOpen();
    }
    bool BeginArray(const char* containerName, uint32_t* count);
    void EndArray();
    // After the probe answered 2: moves to the next element and reads it in place from its start.
    bool NextElement();
    // After the probe answered 2: copies count flat elements (no arrays inside) of elementSize bytes
    // in one block, reversing each leaf in the other byte order. Only from the first element.
    bool ReadElementsInPlace(void* data, uint32_t count, uint32_t elementSize);

    // Scalar readers at the current position of the open field; false (value unchanged) when the
    // field's stored bytes do not hold them.
    bool ReadInt32(int32_t& value) { return ReadScalar(&value, 4); }
    bool ReadUInt32(uint32_t& value) { return ReadScalar(&value, 4); }
    bool ReadFloat(float& value) { return ReadScalar(&value, 4); }
    bool ReadInt16(uint16_t& value) { return ReadScalar(&value, 2); }
    bool ReadByte(uint8_t& value) { return ReadScalar(&value, 1); }
    bool ReadBytes(void* data, uint32_t byteCount); // raw bytes, never reversed

    // A 1-byte field (bool or byte) by name. A stored integer leaf of another size is converted:
    // non-zero gives 1. flags is the caller's field flags (kept for symmetry with the schema).
    void VisitFlag(void* data, const char* name, const char* typeName, uint32_t flags);
    // Four float components x, y, z, w of the open field (a quaternion or Float4): in one run when
    // the stored node is a vector of four 4-byte leaves named so, else each component by name; a
    // missing component keeps its value.
    void VisitQuaternion(float* xyzw, const char* componentTypeName);
    // One typed reference field (a bare ObjectId) by name.
    void VisitObjectRefTyped(const char* name, const char* referenceTypeName, ObjectId& field);

    // Byte arrays by name: the stored byte count (-1 when missing), then the bytes.
    int32_t FindByteBlob(const char* name);
    bool ReadByteBlob(uint32_t size, void* target);

    // Versions of the innermost open field.
    void SetVersion(int32_t version);
    bool StoredVersionIsCurrent() const;
    bool StoredVersionIs(int32_t version) const;
    bool StoredVersionAtMost(int32_t version) const;
    int32_t StoredVersion() const;

    // The open stored field, for converters.
    const TypeNode& StoredNode() const;
    const char* StoredTypeName() const { return StoredNode().typeName.c_str(); }
    // The stored leaf as an integer or float of any stored byte size (1, 2, 4, 8), in this machine's
    // byte order. False when the open field is not a leaf or its bytes are missing.
    bool ReadStoredLeaf(void* data, uint32_t byteSize);
    bool ReadStoredInteger(int64_t& value);

    bool OtherByteOrder() const { return (transferFlags_ & kTransferOtherByteOrder) != 0; }
    bool Failed() const { return failed_; }
    const char* StreamName() const { return streamName_; }
    void Fail(const char* what);

private:
    struct Frame {
        uint32_t stored;          // stored node
        int32_t current;          // current node, or -1
        uint32_t begin, end;      // data range of the node
        uint32_t hintChild;       // next stored child expected (~0u: none left, or an array)
        uint32_t hintOffset;      // its data position (valid when hintChild != ~0u)
        uint32_t storedChildEnd;  // end of the stored node's children
        int32_t currentHint;      // next current child expected, or -1 (none left)
        uint32_t currentChildEnd; // end of the current node's children
        const char* requestedType;
        int32_t declaredVersion;
        // arrays
        bool isArray;
        bool probed;
        uint32_t count;
        uint32_t counter;        // next element
        uint32_t nextElementPos; // data position of element `counter`
        uint32_t firstElementPos;
        bool inPlace;        // the probe answered 2
        int32_t elementSize; // stride when the element is fixed size, else -1
    };

    bool ReadScalar(void* value, uint32_t n) {
        if (n <= blockEnd_ - pos_ && pos_ <= blockEnd_) {
            std::memcpy(value, data_ + pos_, n);
            pos_ += n;
            if (transferFlags_ & kTransferOtherByteOrder)
                SwapBytesInPlace(value, n);
            return true;
        }
        return ReadScalarFailed();
    }
    bool ReadScalarFailed();
    Frame& Top() { return frames_[depth_ - 1]; }
    const Frame& Top() const { return frames_[depth_ - 1]; }
    bool NoFrames() const { return depth_ == 0; }

    // The commonest lockstep field, a leaf, is opened without a frame: the leaf members below stand
    // for it until EndField, and anything else that looks at the frames first gives it its frame
    // (SettleLeaf). Same conditions and answers as BeginFieldInStep; false: nothing has changed.
    TOLERANT_READ_INLINE bool BeginLeafInStep(const char* name, const char* typeName) {
        if (failed_ || leafOpen_ || depth_ == kMaxDepth)
            return false;
        uint32_t child, pos, size;
        int32_t current;
        if (!TakeChildInStep(name, typeName, true, child, pos, size, current))
            return false;
        leafOpen_ = true;
        leafStored_ = child;
        leafCurrent_ = current;
        leafType_ = typeName;
        leafBegin_ = pos;
        leafEnd_ = pos + size;
        pos_ = pos;
        blockEnd_ = pos + size;
        return true;
    }
    // The matching both lockstep forms share: the next stored child (a leaf only, when leafOnly), and
    // the next current child when there is a current tree, already matched with these very texts, of
    // a fixed size that fits and the same leaf size. Moves the parent's hints past them; false:
    // nothing has changed.
    TOLERANT_READ_INLINE bool TakeChildInStep(const char* name, const char* typeName, bool leafOnly,
                                              uint32_t& child, uint32_t& pos, uint32_t& size,
                                              int32_t& current) {
        Frame& parent = Top();    // not failed: the root frame is there
        child = parent.hintChild; // kNoChild in an array's frame
        if (child == kNoChild)
            return false;
        const TypeNode& node = storedNodes_[child];
        // seenType is only set together with a non-null seenName: a null name or type never passes.
        if (node.seenType != typeName || typeName == nullptr || node.seenName != name ||
            (leafOnly && node.subtreeSize != 1) || node.fixedSize < 0)
            return false;
        pos = parent.hintOffset;
        size = static_cast<uint32_t>(node.fixedSize);
        if (pos > parent.end || size > parent.end - pos)
            return false; // the search reports the misfit
        current = -1;
        if (parent.current >= 0) {
            // currentHint is -1 when no current child is left (or there is no current tree).
            const int32_t hint = parent.currentHint;
            if (hint < 0)
                return false;
            const TypeNode& now = currentNodes_[hint];
            // Another leaf size is converted: the search looks up the converter.
            if (now.seenType != typeName || now.seenName != name || now.byteSize != node.byteSize)
                return false;
            current = hint;
            const uint32_t nextCurrent = static_cast<uint32_t>(hint) + now.subtreeSize;
            parent.currentHint =
                nextCurrent < parent.currentChildEnd ? static_cast<int32_t>(nextCurrent) : -1;
        }
        const uint32_t next = child + node.subtreeSize;
        parent.hintChild = next < parent.storedChildEnd ? next : kNoChild;
        parent.hintOffset = pos + size;
        return true;
    }
    // Gives an open lockstep leaf its frame, keeping the read position (and a failed pass's state).
    void SettleLeaf() {
        if (leafOpen_)
            PushLeafFrame();
    }
    void PushLeafFrame();
    int BeginFieldNotLeafInStep(const char* name, const char* typeName, TolerantConverter* converter);
    // Lockstep: records stored with the layout they are read with ask for their fields in stored
    // order, so the next stored child is usually the requested one, already matched with these very
    // texts by an earlier object (pointer compares only). Takes it without searching when it is
    // (and, when the next current child is the requested one too, that as its current node) and its
    // bytes have a fixed size that fits; answers exactly what the search would. False: nothing has
    // changed, search.
    bool BeginFieldInStep(const char* name, const char* typeName, int& result) {
        if (failed_ || depth_ == 0)
            return false;
        uint32_t child, pos, size;
        int32_t current;
        if (!TakeChildInStep(name, typeName, false, child, pos, size, current))
            return false;
        result = 1;
        if (!PushFrame(child, current, pos, pos + size, typeName))
            result = 0;
        return true;
    }
    int BeginFieldBySearch(const char* name, const char* typeName, TolerantConverter* converter);
    void EndFieldNotOpen();
    bool FindChild(Frame& parent, const char* name, const char* typeName, uint32_t& child, uint32_t& pos,
                   bool& typeMatches);
    bool LocateChild(Frame& parent, uint32_t child, uint32_t& pos);
    int32_t FindCurrentChild(Frame& parent, const char* name, const char* typeName);
    bool PushFrame(uint32_t stored, int32_t current, uint32_t begin, uint32_t end, const char* type) {
        if (depth_ == kMaxDepth)
            return PushFrameTooDeep();
        Frame& f = frames_[depth_++];
        f.stored = stored;
        f.current = current;
        f.begin = begin;
        f.end = end;
        const uint32_t firstChild = stored + 1;
        f.storedChildEnd = stored + storedNodes_[stored].subtreeSize;
        f.hintChild = firstChild < f.storedChildEnd ? firstChild : kNoChild;
        f.hintOffset = begin;
        if (current >= 0) {
            f.currentChildEnd = static_cast<uint32_t>(current) + currentNodes_[current].subtreeSize;
            f.currentHint = static_cast<uint32_t>(current) + 1 < f.currentChildEnd ? current + 1 : -1;
        } else {
            f.currentChildEnd = 0;
            f.currentHint = -1;
        }
        f.requestedType = type;
        f.declaredVersion = 1;
        f.isArray = false; // BeginArray sets up the array members
        pos_ = begin;
        blockEnd_ = end;
        return true;
    }
    bool PushFrameTooDeep();

    static constexpr uint32_t kNoChild = ~0u;

    const TypeTree& stored_;
    const TypeTree* current_;
    // The trees' nodes, for the lockstep path (the trees do not change while a pass reads).
    const TypeNode* storedNodes_;
    const TypeNode* currentNodes_;
    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_;      // current position
    uint32_t blockEnd_; // end of the open field's bytes
    bool failed_;
    bool leafOpen_ = false; // a lockstep leaf is open without a frame
    uint32_t leafStored_ = 0;
    int32_t leafCurrent_ = -1;
    const char* leafType_ = nullptr;
    uint32_t leafBegin_ = 0;
    uint32_t leafEnd_ = 0;
    uint32_t blobPos_ = 0;
    uint32_t blobSize_ = 0;
    uint32_t depth_ = 0;
    const char* streamName_;
    // Kept inside the pass: one pass per object must not cost a heap block.
    Frame frames_[kMaxDepth];
};

// A 16-bit field by name (stored integers of another size are converted).
void ReadTolerantInt16(TolerantReadPass& pass, uint16_t* data, const char* name, const char* typeName);

// Converters used when a field's stored type name differs from the requested one and the caller gave
// none: registered once per (stored type name, requested type name).
void RegisterTolerantConverter(const char* storedTypeName, const char* requestedTypeName,
                               TolerantConverter converter);
TolerantConverter FindTolerantConverter(const char* storedTypeName, const char* requestedTypeName);
