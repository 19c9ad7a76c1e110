#pragma once
// Transfer flags carried by every pass object, and the flags of type-tree nodes.

#include <cstdint>

enum TransferFlags : uint32_t {
    // Stored references are mapped through the object store ({file id, path id} <-> ObjectId);
    // without it the first stored integer is the id itself and the second is 0.
    kTransferMapReferences = 0x1,
    // Tolerant pass: the stored data has the other byte order; every 2-, 4- and 8-byte value read is
    // reversed.
    kTransferOtherByteOrder = 0x200,
    // Owner back-references (a component's entity, an entity's component list) are skipped in every
    // pass.
    kTransferSkipOwnerBackReferences = 0x4000,
};

enum TypeNodeFlags : uint32_t {
    // Field flags that classes pass to SchemaPass::BeginField are kept as given (0, 1, 0x800,
    // 0x10041, ...). The machinery adds these:
    // The stream is aligned to a multiple of 4 bytes after this node's data.
    kTypeNodeAlign = 0x4000,
    // The node is a vector of float components (Vector3, Float4, quaternion): the tolerant pass may
    // read its components in one run when the stored layout matches.
    kTypeNodeVector = 0x200000,
};

// A field flag for one-byte fields that hold an on/off toggle animation may drive (UInt8).
constexpr uint32_t kFieldFlagAnimatableToggle = 0x100;

// Flags of a reference field for SchemaPass::BeginField and ReferenceRemapPass::BeginField.
constexpr uint32_t kReferenceFieldFlags = 0x10041;
