/*
 * Parses a stored file into a checked SerializedFileContents, and builds such a file from its
 * parts. Reading takes the whole file into memory and settles the byte order from the header. It
 * then parses the type trees, the object table and the externals in that order, because object
 * records are checked against the trees. The tables come out in native order, while object data
 * stays in bytes as it was stored and swapped tells its order. Writing lays the sections out in
 * memory behind a header that is filled in last, then stores the result as one block.
 */
#include "services/asset_store/serialized_file_format.h"

#include <algorithm>
#include <set>

#include "services/log/log_service.h"
#include "services/serialization/buffered_reader.h"
#include "services/serialization/buffered_writer.h"
#include "services/serialization/byte_swap.h"

// Returns the first match, which is the sole one in contents that ReadSerializedFile accepted,
// since it refuses two trees for a class. The pointer refers into trees and lasts only as long as
// that vector is left alone.
const TypeTree* SerializedFileContents::FindTree(TypeId typeId) const {
    for (const StoredClassTree& t : trees)
        if (t.typeId == typeId)
            return &t.tree;
    return nullptr;
}

namespace {
constexpr uint32_t kObjectRecordBytes = 20;
constexpr uint32_t kMaxExternalPath = 4096;

// Hands back a native value, so the table parsers need not care which order the file has.
bool ReadU32(BufferedReader& reader, bool swapped, uint32_t& v) {
    if (!reader.Read(&v, 4))
        return false;
    if (swapped)
        v = SwapBytes32(v);
    return true;
}

// A section [offset, offset + size) lies inside the file (64-bit arithmetic).
bool SectionInside(uint32_t offset, uint32_t size, uint32_t fileSize) {
    // Widening offset first keeps the sum from wrapping: offset 0xFFFFFFF0 with size 0x20 gives
    // 0x100000010 and is refused, while a 32-bit sum would give 0x10 and pass.
    return static_cast<uint64_t>(offset) + size <= fileSize;
}

// The logged source position is that of this helper, so the text in what has to tell the failed
// checks apart.
void Report(const char* path, const char* what) {
    LogMessage(FormatToString("The serialized file '%s' cannot be read: %s", path, what).c_str(), 0, __FILE__,
               __LINE__, kLogModeError, 0, 0);
}
} // namespace

bool ReadSerializedFile(const char* path, SerializedFileContents& contents) {
    // Nothing of an earlier file survives in a reused object. A false return further down can
    // leave contents partly filled, so use it only after true.
    contents = SerializedFileContents();
    BufferedReader file;
    if (!file.OpenFile(path))
        return false;
    const uint32_t fileSize = file.Size();
    if (fileSize < sizeof(SerializedFileHeader)) {
        Report(path, "it is too short for a header");
        return false;
    }
    contents.bytes.resize(fileSize);
    if (!file.ReadBlock(contents.bytes.data(), fileSize))
        return false;
    file.Close();

    BufferedReader reader;
    reader.OpenMemory(contents.bytes.data(), fileSize, path);
    uint32_t words[14];
    reader.Read(words, sizeof(words));
    bool swapped = false;
    // The mark is tested before the other words, since it alone tells how to read them. A file of
    // the other order shows 0x04030201 here instead of 0x01020304.
    if (words[2] == SwapBytes32(kSerializedFileByteOrderMark))
        swapped = true;
    else if (words[2] != kSerializedFileByteOrderMark) {
        Report(path, "the byte-order mark is wrong");
        return false;
    }
    if (swapped)
        SwapBytesArray(words, 14, 4);
    SerializedFileHeader h;
    std::memcpy(&h, words, sizeof(h));
    if (h.magic != kSerializedFileMagic) {
        Report(path, "it is not a serialized file");
        return false;
    }
    if (h.formatVersion != kSerializedFileVersion) {
        Report(path, FormatToString("format version %u is not supported", h.formatVersion).c_str());
        return false;
    }
    // fileSize must equal the real length, which catches a file cut short or with bytes appended.
    // dataOffset must be a multiple of 16, because the objects are aligned relative to it. Past
    // this point the section ranges can be turned into pointers.
    if (h.fileSize != fileSize || !SectionInside(h.typeTreesOffset, h.typeTreesSize, fileSize) ||
        !SectionInside(h.objectsOffset, h.objectsSize, fileSize) ||
        !SectionInside(h.externalsOffset, h.externalsSize, fileSize) ||
        !SectionInside(h.dataOffset, h.dataSize, fileSize) ||
        !SectionInside(h.outOfLineOffset, h.outOfLineSize, fileSize) || (h.dataOffset & 15) != 0) {
        Report(path, "a section lies outside the file");
        return false;
    }
    contents.swapped = swapped;
    const uint8_t* base = contents.bytes.data();

    // Type trees.
    {
        BufferedReader section;
        section.OpenMemory(base + h.typeTreesOffset, h.typeTreesSize, path);
        uint32_t count = 0;
        // An entry takes at least 8 bytes, a TypeId and the tree's node count; the count is held
        // against that minimum before resize allocates for it.
        if (!ReadU32(section, swapped, count) || !section.CheckCount(count, 8))
            return false;
        contents.trees.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t typeId = 0;
            if (!ReadU32(section, swapped, typeId) || !contents.trees[i].tree.Read(section, swapped))
                return false;
            contents.trees[i].typeId = static_cast<TypeId>(typeId);
            for (uint32_t j = 0; j < i; ++j)
                if (contents.trees[j].typeId == contents.trees[i].typeId) {
                    Report(path, "a class has two type trees");
                    return false;
                }
        }
    }
    // Objects.
    {
        BufferedReader section;
        section.OpenMemory(base + h.objectsOffset, h.objectsSize, path);
        uint32_t count = 0;
        if (!ReadU32(section, swapped, count) || !section.CheckCount(count, kObjectRecordBytes))
            return false;
        contents.objects.resize(count);
        std::set<int32_t> pathIds;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t w[5];
            for (uint32_t k = 0; k < 5; ++k)
                if (!ReadU32(section, swapped, w[k]))
                    return false;
            StoredObjectRecord& r = contents.objects[i];
            r.pathId = static_cast<int32_t>(w[0]);
            r.typeId = static_cast<TypeId>(w[1]);
            r.offset = w[2];
            r.size = w[3];
            r.flags = w[4];
            // insert gives false in second for a path id already seen, so ids 5, 7, 5 fail at
            // object 2. The store indexes objects by path id and needs them distinct.
            if (r.pathId == 0 || !pathIds.insert(r.pathId).second) {
                Report(path, FormatToString("object %u has a zero or repeated path id", i).c_str());
                return false;
            }
            // Offsets count from the start of the data section, so the bound is dataSize and not
            // the file size.
            if (!SectionInside(r.offset, r.size, h.dataSize)) {
                Report(
                    path,
                    FormatToString("the data of path id %d lies outside the data section", r.pathId).c_str());
                return false;
            }
            // Guarantees that FindTree succeeds for each accepted record;
            // SerializedFileStore::ReadInto dereferences the tree without a test.
            if (contents.FindTree(r.typeId) == nullptr) {
                Report(
                    path,
                    FormatToString("path id %d has no type tree for class %d", r.pathId, r.typeId).c_str());
                return false;
            }
        }
    }
    // Externals.
    {
        BufferedReader section;
        section.OpenMemory(base + h.externalsOffset, h.externalsSize, path);
        uint32_t count = 0;
        if (!ReadU32(section, swapped, count) || !section.CheckCount(count, 4))
            return false;
        contents.externals.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            if (!ReadU32(section, swapped, length))
                return false;
            // Besides bounding the allocation, this ensures that the string has a first character
            // whose address can be taken below.
            if (length == 0 || length > kMaxExternalPath) {
                Report(path, "a referenced file path is empty or too long");
                return false;
            }
            if (!section.CheckCount(length, 1))
                return false;
            contents.externals[i].resize(length);
            if (!section.ReadBlock(&contents.externals[i][0], length))
                return false;
            // Skips the padding that WriteSerializedFile puts after each path, so the next length
            // word is found.
            section.Align();
        }
    }
    contents.dataOffset = h.dataOffset;
    contents.dataSize = h.dataSize;
    contents.outOfLineOffset = h.outOfLineOffset;
    contents.outOfLineSize = h.outOfLineSize;
    return true;
}

namespace {
void WriteU32(BufferedWriter& w, uint32_t v, bool swap) {
    if (swap)
        v = SwapBytes32(v);
    w.Write(&v, 4);
}
// A size of 56 grows by 8 zero bytes to 64; a size of 64 stays as it is.
void PadTo16(std::vector<uint8_t>& bytes) {
    while (bytes.size() % 16 != 0)
        bytes.push_back(0);
}
// The tree's stored form in the other byte order: written natively, then every word reversed (the
// form is all 32-bit words but the name bytes, which are rewritten as they were).
void WriteTree(BufferedWriter& out, const TypeTree& tree, bool swap) {
    // ReadSerializedFile hands these words to TypeTree::Read, so a change to their order or number
    // needs the same change there.
    WriteU32(out, tree.NodeCount(), swap);
    for (const TypeNode& node : tree.Nodes()) {
        WriteU32(out, node.depth, swap);
        WriteU32(out, node.flags, swap);
        WriteU32(out, static_cast<uint32_t>(node.byteSize), swap);
        WriteU32(out, static_cast<uint32_t>(node.version), swap);
        WriteU32(out, node.isArray ? 1u : 0u, swap);
        for (const std::string* text : {&node.name, &node.typeName}) {
            WriteU32(out, static_cast<uint32_t>(text->size()), swap);
            out.Write(text->data(), static_cast<uint32_t>(text->size()));
            out.Align();
        }
    }
}
} // namespace

bool WriteSerializedFile(const char* path, const std::vector<StoredClassTree>& trees,
                         const std::vector<StoredObjectRecord>& objects,
                         const std::vector<std::string>& externals, const std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& outOfLine, bool otherByteOrder) {
    const bool swap = otherByteOrder;
    BufferedWriter treeSection, objectSection, externalSection;
    treeSection.OpenMemory();
    objectSection.OpenMemory();
    externalSection.OpenMemory();
    WriteU32(treeSection, static_cast<uint32_t>(trees.size()), swap);
    for (const StoredClassTree& t : trees) {
        WriteU32(treeSection, static_cast<uint32_t>(t.typeId), swap);
        WriteTree(treeSection, t.tree, swap);
    }
    WriteU32(objectSection, static_cast<uint32_t>(objects.size()), swap);
    // A copy, because data is const and the conversion below rewrites object bytes in place.
    std::vector<uint8_t> body = data;
    for (const StoredObjectRecord& r : objects) {
        WriteU32(objectSection, static_cast<uint32_t>(r.pathId), swap);
        WriteU32(objectSection, static_cast<uint32_t>(r.typeId), swap);
        WriteU32(objectSection, r.offset, swap);
        WriteU32(objectSection, r.size, swap);
        WriteU32(objectSection, r.flags, swap);
        if (swap) {
            const TypeTree* tree = nullptr;
            for (const StoredClassTree& t : trees)
                if (t.typeId == r.typeId)
                    tree = &t.tree;
            // An object with out-of-line data is refused, since its tree alone does not describe
            // its layout. The range is checked before a pointer into body is formed: with 100
            // bytes of body, offset 96 and size 8 make 104 and fail.
            if (tree == nullptr || (r.flags & kStoredObjectUsesOutOfLine) != 0 ||
                static_cast<uint64_t>(r.offset) + r.size > body.size() ||
                !tree->ConvertByteOrder(body.data() + r.offset, r.size, false)) {
                Report(path, "an object cannot be converted to the other byte order");
                return false;
            }
        }
    }
    WriteU32(externalSection, static_cast<uint32_t>(externals.size()), swap);
    for (const std::string& e : externals) {
        WriteU32(externalSection, static_cast<uint32_t>(e.size()), swap);
        externalSection.Write(e.data(), static_cast<uint32_t>(e.size()));
        externalSection.Align();
    }

    // Space for the header comes first, so the offsets recorded below are final file positions.
    // Its 56 bytes are padded to 64, where the type trees start.
    std::vector<uint8_t> file(sizeof(SerializedFileHeader), 0);
    SerializedFileHeader h{};
    // Pads before recording the offset, which would otherwise name the padding. The size is the
    // section's own length without padding.
    auto append = [&file](const BufferedWriter& w, uint32_t& offset, uint32_t& size) {
        PadTo16(file);
        offset = static_cast<uint32_t>(file.size());
        size = w.DataSize();
        file.insert(file.end(), w.Data(), w.Data() + w.DataSize());
    };
    append(treeSection, h.typeTreesOffset, h.typeTreesSize);
    append(objectSection, h.objectsOffset, h.objectsSize);
    append(externalSection, h.externalsOffset, h.externalsSize);
    // The reader refuses a data section that does not start at a multiple of 16.
    PadTo16(file);
    h.dataOffset = static_cast<uint32_t>(file.size());
    h.dataSize = static_cast<uint32_t>(body.size());
    file.insert(file.end(), body.begin(), body.end());
    PadTo16(file);
    h.outOfLineOffset = static_cast<uint32_t>(file.size());
    h.outOfLineSize = static_cast<uint32_t>(outOfLine.size());
    file.insert(file.end(), outOfLine.begin(), outOfLine.end());
    h.magic = kSerializedFileMagic;
    h.formatVersion = kSerializedFileVersion;
    h.byteOrderMark = kSerializedFileByteOrderMark;
    // Taken once the last section is in, since the reader compares it with the real length.
    h.fileSize = static_cast<uint32_t>(file.size());
    uint32_t words[14];
    // Swapped only now, because the code above needs the fields in native order. The mark is
    // reversed with the rest, which is how a reader recognises the other order.
    std::memcpy(words, &h, sizeof(h));
    if (swap)
        SwapBytesArray(words, 14, 4);
    std::memcpy(file.data(), words, sizeof(words));

    BufferedWriter out;
    if (!out.OpenFile(path))
        return false;
    out.WriteBlock(file.data(), static_cast<uint32_t>(file.size()));
    return out.Close();
}
