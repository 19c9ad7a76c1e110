/*
 * Reads an object's bytes through the type tree they were stored with, finding fields by name
 * where order or layout differs from the current class. A stack of frames mirrors the open fields:
 * beginning a field pushes its byte range, and ending it pops the frame and moves the read
 * position to that range's end, so a field read partly or not at all leaves its siblings readable.
 * Hints in the parent frame predict the next child and its offset, with a search as fallback. The
 * first failure is logged and empties the read window, after which fields answer as missing.
 */
#include "services/serialization/tolerant_read_pass.h"

#include <string>
#include <utility>

#include "services/log/log_service.h"
#include "services/serialization/field_rename_registry.h"
#include "services/serialization/tolerant_field.h"

namespace {
// Stands in for null data, so that data_ can be offset without a null test; size_ is 0 in that
// case.
const uint8_t kNoBytes[1] = {0};
// Has the same value as kNoChild in the header, so hintChild may be set from either and tested
// against either.
constexpr uint32_t kNone = ~0u;

// Types are held as text and compared by content, unlike the lockstep path, which compares
// addresses.
struct ConverterEntry {
    std::string storedType;
    std::string requestedType;
    TolerantConverter converter;
};

std::vector<ConverterEntry>& Converters() {
    // Created on first use, so converters can be registered from static initialisers of other
    // files, and not destroyed at exit, so late lookups still find a live table.
    static std::vector<ConverterEntry>* converters = new std::vector<ConverterEntry>();
    return *converters;
}

// The order is that of the floats in xyzw, since VisitQuaternion uses one index for both.
const char* const kQuaternionNames[4] = {"x", "y", "z", "w"};
} // namespace

// Keeps one entry per pair of type names: registering a pair again replaces its converter. A null
// converter is stored as it is, and a later lookup then answers null, just as for an unknown pair.
void RegisterTolerantConverter(const char* storedTypeName, const char* requestedTypeName,
                               TolerantConverter converter) {
    if (storedTypeName == nullptr || requestedTypeName == nullptr)
        return;
    for (ConverterEntry& e : Converters())
        if (e.storedType == storedTypeName && e.requestedType == requestedTypeName) {
            e.converter = converter;
            return;
        }
    Converters().push_back(ConverterEntry{storedTypeName, requestedTypeName, converter});
}

// A linear search with text compares. BeginFieldBySearch comes here only for a field that cannot
// be read in place and whose caller passed an empty converter slot, so matching fields do not pay
// for it.
TolerantConverter FindTolerantConverter(const char* storedTypeName, const char* requestedTypeName) {
    if (storedTypeName == nullptr || requestedTypeName == nullptr)
        return nullptr;
    for (const ConverterEntry& e : Converters())
        if (e.storedType == storedTypeName && e.requestedType == requestedTypeName)
            return e.converter;
    return nullptr;
}

// An empty current tree is treated like a null one, so later code tests current_ alone.
// currentNodes_ is initialised from current_, which works because current_ is declared before it;
// keep that order in the class.
TolerantReadPass::TolerantReadPass(const TypeTree& stored, const TypeTree* current, const void* data,
                                   uint32_t size, uint32_t transferFlags, const char* streamName)
    : PassBase(transferFlags), stored_(stored), current_(current && !current->Empty() ? current : nullptr),
      storedNodes_(stored.Nodes().data()), currentNodes_(current_ ? current_->Nodes().data() : nullptr),
      data_(data ? static_cast<const uint8_t*>(data) : kNoBytes), size_(data ? size : 0), pos_(0),
      blockEnd_(data ? size : 0), failed_(false), streamName_(streamName ? streamName : "") {
    // Returning here leaves no root frame, which is why the other methods test NoFrames() before
    // they use Top().
    if (stored_.Empty()) {
        Fail("the stored type tree is empty");
        return;
    }
    // The root's requested type is the class name that FindChild hands to the rename registry, so
    // the current name is preferred to the stored one.
    const char* rootType = current_ ? current_->Node(0).typeName.c_str() : stored_.Node(0).typeName.c_str();
    PushFrame(0, current_ ? 0 : -1, 0, size_, rootType);
}

// Only the first failure is logged; later ones are mostly its consequences. The frames stay on the
// stack, so callers can still close what they opened.
void TolerantReadPass::Fail(const char* what) {
    if (failed_)
        return;
    failed_ = true;
    LogMessage(FormatToString("Reading '%s' by field names failed: %s", streamName_, what ? what : "bad data")
                   .c_str(),
               0, __FILE__, __LINE__, kLogModeError, 0, 0);
    // An empty window makes ReadScalar refuse without testing failed_: with pos_ and blockEnd_
    // both 0, a 4-byte read finds 0 bytes left. EndField and EndArray do not restore the window
    // once the pass has failed.
    pos_ = blockEnd_ = 0;
}

// The pass goes on after this: the target keeps its value, and EndField moves to the end of the
// field, so the next field is still read from the right place.
bool TolerantReadPass::ReadScalarFailed() {
    // A leaf whose stored bytes are shorter than asked (a retyped field read without converter).
    return false;
}

void TolerantReadPass::PushLeafFrame() {
    // The parent's hints were already moved past this leaf when it was opened, so only the frame
    // itself is made up here.
    leafOpen_ = false;
    // The leaf was opened below kMaxDepth, and nothing has pushed a frame since.
    const uint32_t pos = pos_, blockEnd = blockEnd_;
    PushFrame(leafStored_, leafCurrent_, leafBegin_, leafEnd_, leafType_);
    // PushFrame has set the window to the whole leaf. Putting the saved values back keeps bytes
    // already read as read, and keeps the empty window of a failed pass.
    pos_ = pos;
    blockEnd_ = blockEnd;
}

int TolerantReadPass::BeginFieldNotLeafInStep(const char* name, const char* typeName,
                                              TolerantConverter* converter) {
    // A field begun while a leaf is open is a child of that leaf, not its sibling, so the leaf
    // needs its frame before any child is looked for.
    SettleLeaf();
    int result;
    // True with result 0 means the push failed for depth; that answer is returned too, without a
    // second attempt by search.
    if (BeginFieldInStep(name, typeName, result))
        return result;
    return BeginFieldBySearch(name, typeName, converter);
}

// Callers turn the false into a missing field or array, so no EndField or EndArray is due for it.
bool TolerantReadPass::PushFrameTooDeep() {
    Fail("fields are nested too deeply");
    return false;
}

// Finds the node in the current tree that goes with a field being opened. The hint is tried first,
// then the children from the start. For children a, b, c with the hint on b, asking for c scans
// from a, finds c and leaves the hint at -1. When nothing is found, -1 is returned and the hint
// stays where it was.
int32_t TolerantReadPass::FindCurrentChild(Frame& parent, const char* name, const char* typeName) {
    if (current_ == nullptr || parent.current < 0)
        return -1;
    const uint32_t p = static_cast<uint32_t>(parent.current);
    const uint32_t end = current_->ChildEnd(p);
    if (parent.currentHint >= 0 && static_cast<uint32_t>(parent.currentHint) < end) {
        const TypeNode& n = current_->Node(static_cast<uint32_t>(parent.currentHint));
        if (n.Matches(name, typeName)) {
            const int32_t found = parent.currentHint;
            const uint32_t next = current_->NextSibling(static_cast<uint32_t>(found));
            parent.currentHint = next < end ? static_cast<int32_t>(next) : -1;
            return found;
        }
    }
    for (uint32_t c = current_->FirstChild(p); c < end; c = current_->NextSibling(c)) {
        const TypeNode& n = current_->Node(c);
        if (n.Matches(name, typeName)) {
            const uint32_t next = current_->NextSibling(c);
            parent.currentHint = next < end ? static_cast<int32_t>(next) : -1;
            return static_cast<int32_t>(c);
        }
    }
    return -1;
}

namespace {
// Searches the children of `parent` from `start` (wrapping) for a name, and a type name when given.
uint32_t SearchChildren(const TypeTree& tree, uint32_t parent, uint32_t start, const char* name,
                        const char* typeName) {
    const uint32_t first = tree.FirstChild(parent);
    const uint32_t end = tree.ChildEnd(parent);
    // A start outside the children, including the value for no hint, falls back to the first
    // child; the second round is then empty.
    if (start == ~0u || start < first || start >= end)
        start = first;
    // The first round runs from start to the end, the second from the first child up to start.
    // With children at nodes 4, 5 and 8 and start 5, the order is 5, 8, 4.
    for (int round = 0; round < 2; ++round) {
        const uint32_t from = round == 0 ? start : first;
        const uint32_t to = round == 0 ? end : start;
        for (uint32_t c = from; c < to; c = tree.NextSibling(c)) {
            if (tree.Node(c).Matches(name, typeName))
                return c;
        }
    }
    return ~0u;
}
} // namespace

// Tries the requested name with its type, then the name alone, then older names in the same two
// steps. typeMatches tells which step succeeded and decides between reading in place and
// converting. The parent's hints are not moved here: callers do that after measuring the child.
bool TolerantReadPass::FindChild(Frame& parent, const char* name, const char* typeName, uint32_t& child,
                                 uint32_t& pos, bool& typeMatches) {
    child = SearchChildren(stored_, parent.stored, parent.hintChild, name, typeName);
    typeMatches = child != kNone;
    if (child == kNone)
        child = SearchChildren(stored_, parent.stored, parent.hintChild, name, nullptr);
    if (child == kNone) {
        // Stored under an older name of this field, registered for an enclosing class.
        for (uint32_t f = depth_; f-- > 0 && child == kNone;) {
            // Goes from the innermost frame outwards, since a rename may be registered for a class
            // that encloses the record holding the field.
            const Frame& enclosing = frames_[f];
            // An array frame carries the container's name as its requested type, not the name of a
            // class with renamed fields.
            if (enclosing.isArray || enclosing.requestedType == nullptr)
                continue;
            // Both steps are tried for one old name before the next, so an earlier old name with
            // another type wins over a later one with the right type.
            for (const char* oldName : FindFieldRenames(enclosing.requestedType, name)) {
                child = SearchChildren(stored_, parent.stored, parent.hintChild, oldName, typeName);
                typeMatches = child != kNone;
                if (child == kNone)
                    child = SearchChildren(stored_, parent.stored, parent.hintChild, oldName, nullptr);
                if (child != kNone)
                    break;
            }
        }
    }
    if (child == kNone)
        return false;
    return LocateChild(parent, child, pos);
}

bool TolerantReadPass::LocateChild(Frame& parent, uint32_t child, uint32_t& pos) {
    // hintOffset is valid only with a real hintChild. child is a found node here, so equality
    // proves that as well.
    if (child == parent.hintChild) {
        pos = parent.hintOffset;
        return true;
    }
    // Without the hint, the position is found by measuring the siblings before the child, as their
    // sizes may depend on the data. Asking for fields in stored order avoids this walk.
    uint32_t p = parent.begin;
    for (uint32_t c = stored_.FirstChild(parent.stored); c != child; c = stored_.NextSibling(c)) {
        if (!stored_.Measure(c, data_, parent.end, p, OtherByteOrder())) {
            Fail(
                FormatToString("the data of field '%s' does not fit its record", stored_.Node(c).name.c_str())
                    .c_str());
            return false;
        }
    }
    pos = p;
    return true;
}

// Opens the next element when the parent is an array, else a child found by name. A zero answer
// leaves no frame behind; a nonzero one leaves a frame that the caller must end.
int TolerantReadPass::BeginFieldBySearch(const char* name, const char* typeName,
                                         TolerantConverter* converter) {
    if (failed_ || NoFrames() || name == nullptr || typeName == nullptr)
        return 0;
    Frame& parent = Top();
    // Elements are taken by position: the requested name is not compared, only the type.
    if (parent.isArray) {
        const uint32_t element = stored_.FirstChild(parent.stored);
        const TypeNode& e = stored_.Node(element);
        // The first begin inside an array is the probe, which opens element 0 without consuming
        // it. With a count of 2, the begins open elements 0, 0, 1, and the fourth answers 0.
        const bool probe = !parent.probed;
        if (parent.count == 0 || (!probe && parent.counter >= parent.count))
            return 0;
        uint32_t begin = parent.nextElementPos;
        uint32_t end = begin;
        if (!stored_.Measure(element, data_, parent.end, end, OtherByteOrder())) {
            Fail(FormatToString("an element of array '%s' does not fit",
                                stored_.Node(parent.stored).name.c_str())
                     .c_str());
            return 0;
        }
        // The address compare is a shortcut for a type text met before; the text compare decides
        // otherwise.
        const bool typeMatches = e.seenType == typeName || e.typeName == typeName;
        int result = typeMatches ? 1 : -1;
        // A node's first child directly follows it, so the array's element is at the array's own
        // index plus one.
        const int32_t currentElement =
            (current_ != nullptr && parent.current >= 0) ? static_cast<int32_t>(parent.current + 1) : -1;
        if (probe) {
            parent.probed = true;
            // Reading by stride needs both a fixed element size and an equal layout in the two
            // trees. Without a current tree the answer stays 1 or -1, and elements are matched by
            // name.
            if (typeMatches && e.fixedSize >= 0 && currentElement >= 0 &&
                TypeTree::SameLayout(stored_, element, *current_, static_cast<uint32_t>(currentElement))) {
                result = 2;
                parent.inPlace = true;
                parent.elementSize = e.fixedSize;
            }
        } else {
            // The array moves on before the element is read, so an element its visitor reads
            // partly, or skips, does not shift the next one.
            parent.counter++;
            parent.nextElementPos = end;
        }
        // A converter already set by the caller takes precedence over the registered one.
        if (result < 0 && converter != nullptr && *converter == nullptr)
            *converter = FindTolerantConverter(e.typeName.c_str(), typeName);
        return PushFrame(element, currentElement, begin, end, typeName) ? result : 0;
    }

    uint32_t child = kNone, pos = 0;
    bool typeMatches = false;
    if (!FindChild(parent, name, typeName, child, pos, typeMatches))
        return 0;
    uint32_t end = pos;
    if (!stored_.Measure(child, data_, parent.end, end, OtherByteOrder())) {
        Fail(FormatToString("the data of field '%s' does not fit", stored_.Node(child).name.c_str()).c_str());
        return 0;
    }
    const uint32_t next = stored_.NextSibling(child);
    // After the last child there is no hint, so the next request searches from the first child
    // again.
    parent.hintChild = next < stored_.ChildEnd(parent.stored) ? next : kNone;
    parent.hintOffset = end;
    const TypeNode& node = stored_.Node(child);
    int result = typeMatches ? 1 : -1;
    // A leaf of the same type name but another size cannot be read in place.
    const int32_t current = FindCurrentChild(parent, name, typeName);
    // For example, a type stored with 2 bytes and now holding 4 answers -1 although the names
    // agree. Reading it in place would ask for 4 bytes in a 2-byte window and leave the value
    // unchanged.
    if (typeMatches && current >= 0 && current_->Node(static_cast<uint32_t>(current)).IsLeaf() &&
        node.IsLeaf() && current_->Node(static_cast<uint32_t>(current)).byteSize != node.byteSize)
        result = -1;
    if (result < 0 && converter != nullptr && *converter == nullptr)
        *converter = FindTolerantConverter(node.typeName.c_str(), typeName);
    return PushFrame(child, current, pos, end, typeName) ? result : 0;
}

// Logs a caller's unbalanced EndField but does not fail the pass or change a frame. The root frame
// and array frames end up here as well, since EndField does not close those.
void TolerantReadPass::EndFieldNotOpen() {
    if (!failed_)
        LogMessage(
            FormatToString("Reading '%s' by field names: a field was ended that is not open", streamName_)
                .c_str(),
            0, __FILE__, __LINE__, kLogModeInternal, 0, 0);
}

// The container name serves as both field name and type name. On true, an array frame is open and
// EndArray must follow, also for a count of 0; on false there is nothing to close.
bool TolerantReadPass::BeginArray(const char* containerName, uint32_t* count) {
    SettleLeaf();
    if (failed_ || NoFrames() || containerName == nullptr || Top().isArray)
        return false;
    Frame& parent = Top();
    uint32_t child = kNone, pos = 0;
    bool typeMatches = false;
    if (!FindChild(parent, containerName, containerName, child, pos, typeMatches))
        return false;
    const TypeNode& node = stored_.Node(child);
    if (!node.isArray)
        return false;
    uint32_t end = pos;
    if (!stored_.Measure(child, data_, parent.end, end, OtherByteOrder())) {
        Fail(FormatToString("array '%s' does not fit in the stored bytes", node.name.c_str()).c_str());
        return false;
    }
    const uint32_t next = stored_.NextSibling(child);
    parent.hintChild = next < stored_.ChildEnd(parent.stored) ? next : kNone;
    parent.hintOffset = end;
    // An array's bytes begin with its element count, read here only after the whole array has been
    // measured against the parent's range.
    const uint32_t stored = LoadUInt32(data_ + pos, OtherByteOrder());
    // Elements whose stored form takes no bytes pass any measure; their count must still be one the
    // stored bytes could describe, or a caller resizing to it would ask for gigabytes.
    if (stored > size_) {
        Fail(FormatToString("array '%s' claims %u elements, more than its %u stored bytes can describe",
                            node.name.c_str(), stored, size_)
                 .c_str());
        return false;
    }
    const int32_t current = FindCurrentChild(parent, containerName, containerName);
    // If the current class has no array here, the elements get no current node, so the probe
    // cannot answer 2.
    const int32_t currentArray =
        (current >= 0 && current_->Node(static_cast<uint32_t>(current)).isArray) ? current : -1;
    if (!PushFrame(child, currentArray, pos, end, containerName))
        return false;
    // PushFrame made an ordinary frame whose hint points at the element node. The hint must be
    // cleared, or the lockstep path would open that node as a field and bypass the counter.
    Frame& array = Top();
    array.isArray = true;
    array.hintChild = kNone; // the element is taken by position, never searched
    array.probed = false;
    array.inPlace = false;
    array.counter = 0;
    array.elementSize = -1;
    array.count = stored;
    // Skips the 4-byte count: an array at position 20 has its first element at 24.
    array.nextElementPos = array.firstElementPos = pos + 4;
    pos_ = pos + 4;
    if (count != nullptr)
        *count = stored;
    return true;
}

void TolerantReadPass::EndArray() {
    SettleLeaf();
    // An element left open by its visitor is closed with the array.
    while (depth_ > 1 && !Top().isArray)
        --depth_;
    // The frame at depth 1 is the root, which is not closed here.
    if (depth_ <= 1) {
        if (!failed_)
            LogMessage(FormatToString("Reading '%s' by field names: an array was ended that is not open",
                                      streamName_)
                           .c_str(),
                       0, __FILE__, __LINE__, kLogModeInternal, 0, 0);
        return;
    }
    // Resumes at the array's measured end, however many elements were read. The end must be taken
    // before the pop, and the parent's end after it.
    const uint32_t end = Top().end;
    --depth_;
    if (failed_)
        return;
    pos_ = end;
    blockEnd_ = Top().end;
}

// Reuses the element frame opened by the probe instead of pushing one per element. That frame must
// be on top, with its array just below: with a child field still open, the test for an array fails
// and false is returned.
bool TolerantReadPass::NextElement() {
    SettleLeaf();
    if (failed_ || depth_ < 2)
        return false;
    Frame& element = frames_[depth_ - 1];
    Frame& array = frames_[depth_ - 2];
    if (!array.isArray || !array.inPlace || array.counter >= array.count)
        return false;
    // With the first element at 24, a stride of 12 and counter 2, the element covers 48 up to 60.
    const uint32_t stride = static_cast<uint32_t>(array.elementSize);
    // count x stride was checked against the array's bytes when the array was opened.
    element.begin = array.firstElementPos + array.counter * stride;
    element.end = element.begin + stride;
    // Each element starts its field search afresh, as a newly opened frame does: hints left by the
    // previous element point into that element's bytes.
    const uint32_t firstChild = element.stored + 1;
    element.hintChild = firstChild < element.storedChildEnd ? firstChild : kNoChild;
    element.hintOffset = element.begin;
    if (element.current >= 0) {
        element.currentHint =
            static_cast<uint32_t>(element.current) + 1 < element.currentChildEnd ? element.current + 1 : -1;
    }
    // From here on the counter names the following element, so the first call after the probe
    // gives element 0.
    array.counter++;
    pos_ = element.begin;
    blockEnd_ = element.end;
    return true;
}

bool TolerantReadPass::ReadElementsInPlace(void* data, uint32_t count, uint32_t elementSize) {
    SettleLeaf();
    if (failed_ || depth_ < 2)
        return false;
    Frame& array = frames_[depth_ - 2];
    // The caller's element size must equal the stored stride, or the block would not line up with
    // its elements. The subtraction cannot wrap, because counter does not pass count.
    if (!array.isArray || !array.inPlace || static_cast<int32_t>(elementSize) != array.elementSize ||
        count > array.count - array.counter)
        return false;
    const uint32_t begin = array.firstElementPos + array.counter * elementSize;
    const uint32_t bytes = count * elementSize;
    if (bytes != 0)
        std::memcpy(data, data_ + begin, bytes);
    if (OtherByteOrder()) {
        const uint32_t element = stored_.FirstChild(array.stored);
        const TypeNode& e = stored_.Node(element);
        // Leaves of one size are reversed as a plain array. Records hold leaves of different
        // sizes, so the stored tree guides the reversal element by element.
        if (e.IsLeaf())
            SwapBytesArray(data, count, static_cast<uint32_t>(e.byteSize));
        else
            for (uint32_t i = 0; i < count; ++i)
                stored_.SwapFixedLeaves(element, static_cast<uint8_t*>(data) + i * elementSize);
    }
    array.counter += count;
    pos_ = begin + bytes;
    return true;
}

bool TolerantReadPass::ReadBytes(void* data, uint32_t byteCount) {
    // Comparing with the bytes left, after ruling out pos_ beyond blockEnd_, avoids a sum that
    // could overflow. A refusal does not fail the pass.
    if (failed_ || pos_ > blockEnd_ || byteCount > blockEnd_ - pos_)
        return false;
    if (byteCount != 0)
        std::memcpy(data, data_ + pos_, byteCount);
    pos_ += byteCount;
    return true;
}

// Being const, this cannot give an open leaf its frame, so it looks at the leaf members first;
// Top() would be the leaf's parent.
const TypeNode& TolerantReadPass::StoredNode() const {
    if (leafOpen_)
        return stored_.Node(leafStored_);
    return stored_.Node(NoFrames() ? 0 : Top().stored);
}

// Reads from the start of the field and does not move the position, so a converter may call it
// repeatedly. The size must be exactly the stored one: nothing is widened or cut here.
bool TolerantReadPass::ReadStoredLeaf(void* data, uint32_t byteSize) {
    SettleLeaf();
    if (failed_ || NoFrames())
        return false;
    const Frame& f = Top();
    const TypeNode& node = stored_.Node(f.stored);
    if (!node.IsLeaf() || static_cast<uint32_t>(node.byteSize) != byteSize || f.end - f.begin < byteSize)
        return false;
    std::memcpy(data, data_ + f.begin, byteSize);
    if (OtherByteOrder())
        SwapBytesInPlace(data, byteSize);
    return true;
}

// Picks the read by stored size and widens the result. Sizes 1 and 2 widen as unsigned, 4 and 8 as
// signed: a byte 0xFF gives 255, while four bytes 0xFF give -1. On false, value is untouched.
bool TolerantReadPass::ReadStoredInteger(int64_t& value) {
    SettleLeaf();
    if (NoFrames())
        return false;
    const TypeNode& node = stored_.Node(Top().stored);
    switch (node.byteSize) {
    case 1: {
        uint8_t v;
        if (!ReadStoredLeaf(&v, 1))
            return false;
        value = v;
        return true;
    }
    case 2: {
        uint16_t v;
        if (!ReadStoredLeaf(&v, 2))
            return false;
        value = v;
        return true;
    }
    case 4: {
        int32_t v;
        if (!ReadStoredLeaf(&v, 4))
            return false;
        value = v;
        return true;
    }
    case 8: {
        int64_t v;
        if (!ReadStoredLeaf(&v, 8))
            return false;
        value = v;
        return true;
    }
    default:
        return false;
    }
}

void TolerantReadPass::VisitFlag(void* data, const char* name, const char* typeName, uint32_t) {
    uint8_t& flag = *static_cast<uint8_t*>(data);
    // The second function runs only for another stored type or size with no registered converter.
    // A byte read in place is copied as it is, not reduced to 0 or 1.
    VisitTolerantField(
        *this, name, typeName, data, [&] { ReadByte(flag); },
        [&] {
            int64_t v;
            // Tests the whole integer instead of narrowing it: a stored 256 gives 1, where a cast
            // to a byte would give 0.
            if (ReadStoredInteger(v))
                flag = v != 0 ? 1 : 0;
        });
}

void ReadTolerantInt16(TolerantReadPass& pass, uint16_t* data, const char* name, const char* typeName) {
    VisitTolerantField(
        pass, name, typeName, data, [&] { pass.ReadInt16(*data); },
        [&] {
            int64_t v;
            // Keeps the low 16 bits: a stored 70000 becomes 4464, and -1 becomes 65535.
            if (pass.ReadStoredInteger(v))
                *data = static_cast<uint16_t>(v);
        });
}

// Expects the caller to have opened the field, and leaves closing it to the caller.
void TolerantReadPass::VisitQuaternion(float* xyzw, const char* componentTypeName) {
    SettleLeaf();
    if (failed_ || NoFrames())
        return;
    const Frame& f = Top();
    const TypeNode& node = stored_.Node(f.stored);
    // The subtree of 5 is the node itself and four children without children of their own, and 16
    // bytes are four floats. Anything else takes the path by name.
    bool run = (node.flags & kTypeNodeVector) != 0 && node.subtreeSize == 5 && f.end - f.begin >= 16;
    for (uint32_t k = 0; run && k < 4; ++k) {
        const TypeNode& c = stored_.Node(f.stored + 1 + k);
        // The names are one letter each: compared as such, without a text compare per object.
        run = c.IsLeaf() && c.byteSize == 4 && (c.flags & kTypeNodeAlign) == 0 && c.name.size() == 1 &&
              c.name[0] == kQuaternionNames[k][0];
    }
    if (run) {
        std::memcpy(xyzw, data_ + f.begin, 16);
        if (OtherByteOrder())
            SwapBytesArray(xyzw, 4, 4);
        // Leaves the position behind the four floats, as reading them one by one would.
        pos_ = f.begin + 16;
        return;
    }
    for (uint32_t k = 0; k < 4; ++k)
        VisitTolerantField(*this, kQuaternionNames[k], componentTypeName, &xyzw[k],
                           [&] { ReadFloat(xyzw[k]); });
}

// Either nonzero answer of BeginField is handled alike, and the field is closed at the end in both
// cases. The target is written once, after both parts were visited.
void TolerantReadPass::VisitObjectRefTyped(const char* name, const char* referenceTypeName, ObjectId& field) {
    // A reference stored with another reference type name still holds the pair: its parts are read
    // by name whatever its type, so no converter is asked for.
    if (BeginField(name, referenceTypeName, nullptr) == 0)
        return;
    // A part missing from the stored record stays 0.
    StoredReference reference{0, 0};
    bool found = false;
    int32_t* parts[2] = {&reference.fileId, &reference.pathId};
    const char* names[2] = {kStoredReferenceFileIdName, kStoredReferencePathIdName};
    for (int k = 0; k < 2; ++k) {
        // The read stands before found in the expression, so it is carried out for the second part
        // too; the other way round, a found first part would skip it.
        VisitTolerantField(*this, names[k], kStoredReferenceIntTypeName, parts[k],
                           [&] { found = ReadInt32(*parts[k]) || found; });
    }
    // If neither part was read, or the pass failed, the old reference is kept rather than replaced
    // by zeros.
    if (found && !failed_)
        field = MapsReferences() ? MapStoredReferenceToId(reference) : reference.fileId;
    EndField();
}

// Locates the bytes for ReadByteBlob without opening a field: no frame is pushed, the hints stay,
// and there is nothing to end. An empty array answers 0, which differs from the -1 for missing.
int32_t TolerantReadPass::FindByteBlob(const char* name) {
    SettleLeaf();
    // Cleared first, so that after a failed lookup ReadByteBlob cannot hand out bytes of the
    // previous blob.
    blobPos_ = 0;
    blobSize_ = 0;
    if (failed_ || NoFrames() || Top().isArray || name == nullptr)
        return -1;
    Frame& parent = Top();
    uint32_t child = kNone, pos = 0;
    bool typeMatches = false;
    if (!FindChild(parent, name, nullptr, child, pos, typeMatches))
        return -1;
    // The field itself or its only child is an array of 1-byte leaves.
    uint32_t array = child;
    // When the array is wrapped in a record, it is the record's first child and starts at the same
    // position, so pos serves both.
    if (!stored_.Node(array).isArray) {
        array = stored_.FirstChild(child);
        if (array >= stored_.ChildEnd(child) || !stored_.Node(array).isArray)
            return -1;
    }
    const TypeNode& element = stored_.Node(stored_.FirstChild(array));
    if (!element.IsLeaf() || element.byteSize != 1)
        return -1;
    uint32_t end = pos;
    if (!stored_.Measure(child, data_, parent.end, end, OtherByteOrder())) {
        Fail(FormatToString("byte array '%s' does not fit in the stored bytes", name).c_str());
        return -1;
    }
    const uint32_t count = LoadUInt32(data_ + pos, OtherByteOrder());
    // A larger count would turn negative in the int32_t result and could be mistaken for the
    // missing answer.
    if (count > 0x7FFFFFFF)
        return -1;
    blobPos_ = pos + 4;
    blobSize_ = count;
    return static_cast<int32_t>(count);
}

// Copies from the start of the blob last found, whatever was read before; a size below the stored
// count copies just the beginning. The read position is not touched.
bool TolerantReadPass::ReadByteBlob(uint32_t size, void* target) {
    if (failed_ || size > blobSize_)
        return false;
    if (size != 0)
        std::memcpy(target, data_ + blobPos_, size);
    return true;
}

void TolerantReadPass::SetVersion(int32_t version) {
    // The declared version is kept in a frame; without this, a version meant for an open leaf
    // would be set on its parent.
    SettleLeaf();
    if (!NoFrames())
        Top().declaredVersion = version;
}

// Without a frame the answer is 1, the same version a new frame declares by default.
int32_t TolerantReadPass::StoredVersion() const {
    if (leafOpen_)
        return stored_.Node(leafStored_).version;
    return NoFrames() ? 1 : stored_.Node(Top().stored).version;
}
bool TolerantReadPass::StoredVersionIsCurrent() const {
    // An open lockstep leaf has no version declared for it yet: 1.
    if (leafOpen_)
        return StoredVersion() == 1;
    // Call SetVersion first when the class is past version 1: with stored version 2 and nothing
    // declared, this compares 2 with 1 and answers false.
    return !NoFrames() && StoredVersion() == Top().declaredVersion;
}
// Compares with the stored version alone, so unlike StoredVersionIsCurrent it does not depend on
// SetVersion.
bool TolerantReadPass::StoredVersionIs(int32_t version) const {
    return StoredVersion() == version;
}
bool TolerantReadPass::StoredVersionAtMost(int32_t version) const {
    return StoredVersion() <= version;
}
