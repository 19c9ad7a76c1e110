#pragma once
// Stored forms of an older build's flat record, for the tolerant read tests: scalar fields inside
// the class-top field, written in this machine's byte order.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/services/serialization/sample_record.h"

namespace sample {

struct StoredField {
    const char* name;
    const char* type;
    int32_t size;
    uint32_t bits;
};

struct StoredLayout {
    TypeTree tree;
    std::vector<uint8_t> data;
};

// An older build's record: the given scalar fields inside the class-top field.
inline StoredLayout BuildFlat(const std::vector<StoredField>& fields, int32_t version = 3,
                              const char* topType = "SampleRecord") {
    StoredLayout out;
    SchemaPass schema(out.tree, "SampleRecord");
    schema.BeginField("Base", topType, nullptr, 0);
    schema.SetVersion(version);
    BufferedWriter writer;
    writer.OpenMemory();
    for (const StoredField& f : fields) {
        SchemaLeaf(schema, f.name, f.type, f.size);
        writer.Write(&f.bits, static_cast<uint32_t>(f.size));
    }
    schema.EndField();
    EXPECT_TRUE(schema.Finish());
    out.data = writer.TakeData();
    return out;
}

} // namespace sample
