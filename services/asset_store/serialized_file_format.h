#pragma once
// The stored form of a serialized file, in the writer's byte order (the header tells which):
//
//   header      magic "LSSF", format version, byte-order mark 0x01020304, and the offset and size of
//               each section below (all 32-bit)
//   type trees  count, then per class: TypeId and its TypeTree
//   objects     count, then per object: path id, TypeId, data offset, data size, flags
//   externals   count, then per referenced file: its path (file id k names entry k - 1; file id 0 is
//               this file)
//   data        the objects' binary data, each starting at a multiple of 16
//   out-of-line the out-of-line region (large arrays kept apart, streamed sound data)
//
// Offsets of data are relative to the data section; a path id is never 0 ({0, 0} is the null
// reference).

#include <cstdint>
#include <string>
#include <vector>

#include "services/serialization/stored_reference.h"
#include "services/serialization/type_tree.h"

constexpr uint32_t kSerializedFileMagic = 0x4653534C; // "LSSF" read as a little-endian word
constexpr uint32_t kSerializedFileVersion = 1;
constexpr uint32_t kSerializedFileByteOrderMark = 0x01020304;

// Object flags.
constexpr uint32_t kStoredObjectUsesOutOfLine = 0x1; // its data refers to the out-of-line region

struct SerializedFileHeader {
    uint32_t magic;
    uint32_t formatVersion;
    uint32_t byteOrderMark;
    uint32_t fileSize;
    uint32_t typeTreesOffset, typeTreesSize;
    uint32_t objectsOffset, objectsSize;
    uint32_t externalsOffset, externalsSize;
    uint32_t dataOffset, dataSize;
    uint32_t outOfLineOffset, outOfLineSize;
};
static_assert(sizeof(SerializedFileHeader) == 56, "fourteen 32-bit words");

struct StoredObjectRecord {
    int32_t pathId;
    TypeId typeId;
    uint32_t offset; // within the data section
    uint32_t size;
    uint32_t flags;
};

struct StoredClassTree {
    TypeId typeId;
    TypeTree tree;
};

// Everything of a file but its data, parsed and checked.
struct SerializedFileContents {
    bool swapped = false; // written in the other byte order
    std::vector<StoredClassTree> trees;
    std::vector<StoredObjectRecord> objects;
    std::vector<std::string> externals;
    // The whole file; object data, out-of-line views and streamed ranges point into it.
    std::vector<uint8_t> bytes;
    uint32_t dataOffset = 0, dataSize = 0;
    uint32_t outOfLineOffset = 0, outOfLineSize = 0;

    const TypeTree* FindTree(TypeId typeId) const;
};

// Reads and checks a file: the header, every section bound, every tree, every object record (its
// data range inside the data section, path ids unique and non-zero, a tree for its class). False,
// with one report naming the file, when anything is wrong.
bool ReadSerializedFile(const char* path, SerializedFileContents& contents);

// Builds a file from its parts (data already written) and stores it. otherByteOrder writes the
// header, tables and trees in the other byte order and converts each object's data by its tree
// (tests and tools that produce data for machines of the other order). False (reported) on failure.
bool WriteSerializedFile(const char* path, const std::vector<StoredClassTree>& trees,
                         const std::vector<StoredObjectRecord>& objects,
                         const std::vector<std::string>& externals, const std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& outOfLine, bool otherByteOrder);
