// The stored forms of entities and components in the six passes.

#include <cstring>

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are copied out because the writer's memory ends with this function. The read, schema
// and remap tests make the same VisitFields call, and the pass decides what it does.
template <class Object> Bytes Write(Object& object, uint32_t flags) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer, flags);
    object.VisitFields(pass);
    return Bytes(writer.Data(), writer.Data() + writer.DataSize());
}

TypeTree SchemaOf(BaseObject& object, const char* className, uint32_t flags) {
    TypeTree tree;
    SchemaPass pass(tree, className, flags);
    object.VisitFields(pass);
    EXPECT_TRUE(pass.Finish());
    return tree;
}

// Puts the low byte first whatever the host's order, so 100 gives the bytes 100, 0, 0, 0. The
// expected data is built with this and not with the writer under test.
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class EntitySerializationTest : public EntityTest {
protected:
    // An entity "ab" on layer 5 with tag 3, active, listing a transform (id 100) and a probe (id 102).
    SceneEntity* MakeStoredEntity() {
        // NewEntity would make its transform with id 0 as the request, while the byte tests need
        // the fixed id 100, so the transform is added by hand.
        SceneEntity* entity = NewEntity("ab", false);
        entity->AddComponent(static_cast<EntityComponent*>(CreateObjectOfClass(
            TransformComponent::kTypeId, 100, kMemCategoryGlobalNew, kCreateRegisterLocked)));
        entity->AddComponent(NewComponent<ProbeComponent>("p", 102));
        entity->SetLayer(5);
        entity->SetTag(3);
        entity->SetActive(true);
        return entity;
    }

    // What follows the component list: 4 bytes of layer, 4 of name length and the 7 listed below,
    // 15 in all. The two zeros after the name bring it to four bytes, and the tag takes two.
    static Bytes ExpectedTail() {
        Bytes tail;
        Put32(tail, 5); // layer
        Put32(tail, 2); // name length
        for (uint8_t b : {uint8_t('a'), uint8_t('b'), uint8_t(0), uint8_t(0), uint8_t(3), uint8_t(0),
                          uint8_t(1)}) // characters, padding, tag, isActive
            tail.push_back(b);
        return tail;
    }
};

TEST_F(EntitySerializationTest, NativeWriteGivesTheExactBytesWithAndWithoutTheOwnerFlag) {
    SceneEntity* entity = MakeStoredEntity();
    Bytes expected;
    Put32(expected, 2);
    // An entry takes 12 bytes: the recorded type id, the component's id and a second reference
    // word, 0 here. Count and entries make 4 + 2 * 12 = 28 bytes, and the tail's 15 bring that to
    // 43.
    for (uint32_t v : {4u, 100u, 0u, 60u, 102u, 0u})
        Put32(expected, v);
    const Bytes tail = ExpectedTail();
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Write(*entity, 0), expected) << "43 bytes, no alignment after the last byte";
    EXPECT_EQ(Write(*entity, kTransferSkipOwnerBackReferences), tail);

    // The schema describes exactly these bytes, in both forms.
    EXPECT_TRUE(SchemaOf(*entity, "SceneEntity", 0).Validate(expected.data(), expected.size(), false));
    EXPECT_TRUE(SchemaOf(*entity, "SceneEntity", kTransferSkipOwnerBackReferences)
                    .Validate(tail.data(), tail.size(), false));

    // The component's back reference is its only field.
    ProbeComponent* probe = static_cast<ProbeComponent*>(entity->GetComponentAt(1));
    Bytes component;
    Put32(component, static_cast<uint32_t>(entity->GetId()));
    Put32(component, 0);
    for (uint8_t b : {uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(0)}) // the enabled byte and its alignment
        component.push_back(b);
    EXPECT_EQ(Write(*probe, 0), component);
    // Skipping the back reference removes its 8 bytes, the entity id and the zero word, so the
    // enabled byte and its padding come first.
    EXPECT_EQ(Write(*probe, kTransferSkipOwnerBackReferences), (Bytes{1, 0, 0, 0}));
}

TEST_F(EntitySerializationTest, BinaryReadsRestoreEveryFieldInEitherByteOrder) {
    SceneEntity* stored = MakeStoredEntity();
    for (bool swapped : {false, true}) {
        // Written afresh for both orders, because ConvertByteOrder changes the buffer in place.
        Bytes data = Write(*stored, 0);
        SceneEntity* loaded = NewEntity("", false);
        loaded->IsActive(); // cached 0: the read must forget it
        BufferedReader reader;
        if (swapped) {
            ASSERT_TRUE(
                SchemaOf(*stored, "SceneEntity", 0).ConvertByteOrder(data.data(), data.size(), false));
            reader.OpenMemory(data.data(), data.size(), "entity");
            SwappedReadPass pass(reader);
            loaded->VisitFields(pass);
        } else {
            reader.OpenMemory(data.data(), data.size(), "entity");
            NativeReadPass pass(reader);
            loaded->VisitFields(pass);
        }
        EXPECT_FALSE(reader.Failed());
        EXPECT_EQ(reader.Position(), data.size());
        EXPECT_EQ(loaded->GetActiveCache(), kActiveCacheUnknown);
        EXPECT_STREQ(loaded->GetName(), "ab");
        EXPECT_EQ(loaded->GetLayer(), 5);
        EXPECT_EQ(loaded->GetTag(), 3);
        EXPECT_TRUE(loaded->GetOwnActiveFlag());
        ASSERT_EQ(loaded->GetComponentCount(), 2);
        EXPECT_EQ(loaded->Components().capacity(), 2u) << "sized exactly to the stored count";
        // This check has to come before the GetComponentAt calls below, which resolve the entries.
        EXPECT_FALSE(loaded->Components()[0].component.IsResolved()) << "resolved on first use";
        EXPECT_EQ(loaded->GetComponentTypeIdAt(1), ProbeComponent::kTypeId);
        // Ids 100 and 102 still belong to the first entity's live components, so both lists name
        // the same objects and the pointers can be compared.
        EXPECT_EQ(loaded->GetComponentAt(0), stored->GetComponentAt(0));
        EXPECT_EQ(loaded->GetComponentAt(1), stored->GetComponentAt(1));
    }
}

TEST_F(EntitySerializationTest, AStoredCountBeyondTheDataFailsTheReadAndLeavesTheListAlone) {
    SceneEntity* entity = MakeStoredEntity();
    // Just 12 bytes follow the count, room for one entry. 0x15555556 * 12 is 2^32 + 8, so a size
    // worked out in 32 bits would come to 8 and seem to fit. A count of 3 needs 36 bytes and is
    // too large without any overflow.
    for (uint32_t count : {0x10000000u, 0x15555556u, 3u}) { // the second wraps 32 bits times 12
        Bytes data;
        Put32(data, count);
        for (uint32_t v : {4u, 100u, 0u})
            Put32(data, v);
        LogCapture capture;
        BufferedReader reader;
        reader.OpenMemory(data.data(), data.size(), "bad entity");
        NativeReadPass pass(reader);
        entity->VisitFields(pass);
        EXPECT_TRUE(reader.Failed()) << count;
        // The same entity takes all three reads, so its two old entries must outlast each failure:
        // the list may not be cleared or resized before the count is found to fit.
        EXPECT_EQ(entity->GetComponentCount(), 2) << count;
        EXPECT_EQ(entity->GetComponentTypeIdAt(1), ProbeComponent::kTypeId);
        EXPECT_GE(capture.Count(), 1u);
    }
}

TEST_F(EntitySerializationTest, TolerantReadOfVersionThreeActivatesOnlyPersistentEntities) {
    SceneEntity* stored = MakeStoredEntity();
    // Stored as inactive, so an entity that comes out active below owes it to the version rule and
    // not to the data.
    stored->SetActive(false);
    const Bytes data = Write(*stored, 0);
    const TypeTree current = SchemaOf(*stored, "SceneEntity", 0);
    TypeTree older = current;
    bool found = false;
    // The version number alone is lowered; the layout and the bytes stay as they are. If no node
    // matches, the found flag stops the test here, before a case could fail for a less clear
    // reason.
    for (uint32_t i = 0; i < older.NodeCount(); ++i) {
        if (older.Node(i).typeName == "SceneEntity" && older.Node(i).depth == 1) {
            EXPECT_EQ(older.Node(i).version, 4);
            older.MutableNode(i).version = 3;
            found = true;
        }
    }
    ASSERT_TRUE(found);

    struct Case {
        const TypeTree* tree;
        bool persistent;
        bool active;
    };
    // Version 3 turns the stored 0 into active for a persistent entity and leaves it inactive for
    // another, while version 4 keeps the 0 even though the entity is persistent.
    const Case cases[] = {{&older, true, true}, {&older, false, false}, {&current, true, false}};
    for (const Case& test : cases) {
        SceneEntity* loaded = NewEntity("", false);
        loaded->SetPersistent(test.persistent);
        TolerantReadPass pass(*test.tree, &current, data.data(), data.size(), 0, "entity");
        loaded->VisitFields(pass);
        EXPECT_FALSE(pass.Failed());
        EXPECT_EQ(loaded->GetOwnActiveFlag(), test.active) << test.persistent;
        EXPECT_EQ(loaded->GetActiveCache(), kActiveCacheUnknown);
        EXPECT_STREQ(loaded->GetName(), "ab");
        EXPECT_EQ(loaded->GetLayer(), 5);
        EXPECT_EQ(loaded->GetTag(), 3);
        ASSERT_EQ(loaded->GetComponentCount(), 2);
        EXPECT_EQ(loaded->GetComponentAt(1), stored->GetComponentAt(1));
    }

    // The binary read keeps the stored flag of a persistent entity as stored.
    SceneEntity* binary = NewEntity("", false);
    binary->SetPersistent(true);
    BufferedReader reader;
    reader.OpenMemory(data.data(), data.size(), "entity");
    NativeReadPass pass(reader);
    binary->VisitFields(pass);
    EXPECT_FALSE(binary->GetOwnActiveFlag());
}

TEST_F(EntitySerializationTest, TolerantReadMatchesComponentPairsByNameWhenTheLayoutDiffers) {
    SceneEntity* stored = MakeStoredEntity();
    const Bytes data = Write(*stored, 0);
    const TypeTree tree = SchemaOf(*stored, "SceneEntity", 0);
    // One entity takes both reads, so the second has to replace the entries of the first and not
    // add to them, or the count would be 4.
    SceneEntity* loaded = NewEntity("", false);
    // Without a current tree nothing is read in place: every pair goes through its fields by name.
    for (const TypeTree* current : {&tree, static_cast<const TypeTree*>(nullptr)}) {
        TolerantReadPass pass(tree, current, data.data(), data.size(), 0, "entity");
        loaded->VisitFields(pass);
        EXPECT_FALSE(pass.Failed());
        ASSERT_EQ(loaded->GetComponentCount(), 2);
        EXPECT_EQ(loaded->GetComponentTypeIdAt(0), TransformComponent::kTypeId);
        EXPECT_EQ(loaded->GetComponentAt(1), stored->GetComponentAt(1));
    }
}

ObjectId AddThousand(ObjectId id, void*) {
    return id + 1000;
}

TEST_F(EntitySerializationTest, RemapHandsEveryReferenceOverUnlessOwnerReferencesAreSkipped) {
    SceneEntity* entity = MakeStoredEntity();
    ProbeComponent* probe = static_cast<ProbeComponent*>(entity->GetComponentAt(1));
    const ObjectId entityId = entity->GetId();

    // The order of the three passes matters: the first two must leave the references resolved, and
    // the storing pass overwrites them, so it runs last.
    ReferenceRemapPass skipping(&AddThousand, nullptr, true, kTransferSkipOwnerBackReferences);
    entity->VisitFields(skipping);
    probe->VisitFields(skipping);
    EXPECT_EQ(entity->Components()[1].component.Get(), probe);
    EXPECT_EQ(probe->EntityRef().Get(), entity);

    ReferenceRemapPass looking(&AddThousand, nullptr, false);
    entity->VisitFields(looking);
    EXPECT_TRUE(entity->Components()[0].component.IsResolved()) << "nothing stored back";

    ReferenceRemapPass storing(&AddThousand, nullptr, true);
    entity->VisitFields(storing);
    probe->VisitFields(storing);
    // The word is the new id with its low bit set: 100 + 1000 = 1100 is held as 1101, and 1102 as
    // 1103. Reading the word avoids resolving a reference to the new id.
    EXPECT_EQ(entity->Components()[0].component.Word(), static_cast<uintptr_t>(1100 | 1));
    EXPECT_EQ(entity->Components()[1].component.Word(), static_cast<uintptr_t>(1102 | 1));
    // Going through uint32_t keeps the upper half of a 64-bit word zero even if the sum is
    // negative.
    EXPECT_EQ(probe->EntityRef().Word(), static_cast<uintptr_t>(static_cast<uint32_t>(entityId + 1000) | 1u));
}

} // namespace
