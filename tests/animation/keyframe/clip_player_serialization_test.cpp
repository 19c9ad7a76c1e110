// The clip player's stored form: every pass in both byte orders, data of version 2, renamed
// fields, references stored out of line, and the reference remap.

#include "animation/keyframe/clip_player_component.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/byte_swap.h"
#include "services/serialization/field_rename_registry.h"
#include "tests/animation/keyframe/clip_player_test_support.h"
#include "tests/animation/keyframe/clip_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the player's VisitFields with write, schema, read and remap passes and compares what
// comes back. A filled player is written to bytes, described by a type tree, and read again
// natively, swapped, or by field name through the tolerant pass. Two hand-made writers supply the
// other forms: version 2 data, and clip references kept apart from the stream. The players are
// built on the stack without an entity, and their references are bare ids compared as numbers.
class ClipPlayerStoredFormTest : public PlayerTest {
protected:
    // The ids belong to no clip made here, as only the stored id is compared. The six bounds
    // numbers differ, so that a swapped or shifted float shows.
    static void Fill(ClipPlayerComponent& player) {
        player.SetEnabled(false);
        player.SetDefaultClip(ObjectRef::FromId(-40));
        player.Clips().push_back(ObjectRef::FromId(-42));
        player.Clips().push_back(ObjectRef::FromId(-44));
        player.SetDefaultWrapMode(kPlaybackWrapPingPong);
        player.SetPlayAutomatically(false);
        player.SetSecondList(true);
        player.SetCullingRule(kCullUnlessStoredBoundsVisible);
        player.SetStoredBounds(CenterExtentBounds(Vector3(1, 2, 3), Vector3(4, 5, 6)));
        // Culling state is the player's, not the stored form's.
        player.GetCullingRegistration().Unlink();
    }

    // A failed ASSERT leaves this helper, not the calling test; it is there to stop the indexing
    // below on a short list.
    static void ExpectFilled(const ClipPlayerComponent& player) {
        EXPECT_FALSE(player.GetEnabled());
        EXPECT_EQ(player.DefaultClipRef().GetId(), -40);
        ASSERT_EQ(player.GetClipCount(), 2);
        EXPECT_EQ(player.Clips()[0].GetId(), -42);
        EXPECT_EQ(player.Clips()[1].GetId(), -44);
        EXPECT_EQ(player.GetDefaultWrapMode(), kPlaybackWrapPingPong);
        EXPECT_FALSE(player.GetPlayAutomatically());
        EXPECT_TRUE(player.GetSecondList());
        EXPECT_EQ(player.GetCullingRule(), kCullUnlessStoredBoundsVisible);
        EXPECT_EQ(player.GetStoredBounds().centre, Vector3(1, 2, 3));
        EXPECT_EQ(player.GetStoredBounds().extent, Vector3(4, 5, 6));
    }
};

TEST_F(ClipPlayerStoredFormTest, RoundTripsInEveryReadPassAndByteOrder) {
    ClipPlayerComponent source(kMemCategoryGlobalNew, 0);
    Fill(source);
    const Bytes bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    // The tree tells how wide each value is, which swapping needs: single bytes stay put while
    // words are turned round.
    const Bytes other = OtherByteOrder(tree, bytes);
    // Reads by field name, with the player's own tree as both the stored and the current layout.
    // The pass is given writable bytes, so it works on a copy and the buffers shared by the rows
    // stay as written.
    const auto byName = [&](const Bytes& data, uint32_t flags, ClipPlayerComponent& target) {
        Bytes copy = data;
        TolerantReadPass pass(tree, &tree, copy.data(), static_cast<uint32_t>(copy.size()), flags, "player");
        target.VisitFields(pass);
        return !pass.Failed();
    };
    struct Case {
        const char* name;
        std::function<bool(ClipPlayerComponent&)> read;
    };
    const Case cases[] = {
        {"native",
         [&](ClipPlayerComponent& c) {
             return ReadNativeWith(bytes, [&](NativeReadPass& p) { c.VisitFields(p); });
         }},
        {"swapped",
         [&](ClipPlayerComponent& c) {
             return ReadSwappedWith(other, [&](SwappedReadPass& p) { c.VisitFields(p); });
         }},
        {"tolerant, native order", [&](ClipPlayerComponent& c) { return byName(bytes, 0, c); }},
        {"tolerant, other order",
         [&](ClipPlayerComponent& c) { return byName(other, kTransferOtherByteOrder, c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPlayerComponent target(kMemCategoryGlobalNew, 0);
        target.Clips().push_back(ObjectRef::FromId(-90)); // replaced, not appended to
        ASSERT_TRUE(c.read(target));
        ExpectFilled(target);
    }
}

TEST_F(ClipPlayerStoredFormTest, TheSchemaDeclaresVersionThreeWithTheFieldFlags) {
    ClipPlayerComponent source(kMemCategoryGlobalNew, 0);
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    struct Case {
        const char* field;
        uint32_t flags;
    };
    const Case cases[] = {
        {"defaultClip", 0x800},    {"clips", 0x800},   {"playAutomatically", 0x800},
        {kFieldNameSecondList, 0}, {"cullingRule", 0}, {"defaultWrapMode", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Without this a renamed or missing field would pass, because the loop would compare
        // nothing.
        bool found = false;
        for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
            if (tree.Node(i).name != c.field)
                continue;
            found = true;
            EXPECT_EQ(tree.Node(i).flags & 0x800u, c.flags);
        }
        EXPECT_TRUE(found);
    }
    // Name and version have to match on the same node; the right version on another type's node
    // does not count.
    bool versioned = false;
    for (uint32_t i = 0; i < tree.NodeCount(); ++i)
        versioned = versioned || (tree.Node(i).typeName == ClipPlayerComponent::StaticTypeName() &&
                                  tree.Node(i).version == ClipPlayerComponent::kSerializedVersion);
    EXPECT_TRUE(versioned);
}

// Data written by version 2: a visibility byte where the culling rule is now, under its name of
// then or the one before; a culling rule only when asked.
struct VersionTwoPlayer {
    EnableableComponent base{kMemCategoryGlobalNew, 0};
    ObjectRef defaultClip = ObjectRef::FromId(-40);
    uint8_t onlyWhileVisible = 0;
    // Names are data here so that a row can use the older spelling. Only the schema carries them;
    // the bytes hold values alone.
    const char* visibilityName = kFieldNameOnlyWhileVisible;
    uint8_t secondList = 0;
    const char* secondListName = kFieldNameSecondList;
    bool storesRule = false;
    int32_t rule = 0;

    // Must visit the same fields in the same order as the writing overload below, alignment and
    // optional rule included, since the tolerant reader finds the values through this tree.
    void VisitFields(SchemaPass& pass) {
        base.VisitFields(pass);
        VisitClassTop(pass, ClipPlayerComponent::StaticTypeName(), this, [&] {
            pass.SetVersion(2);
            VisitObjectRef(pass, "defaultClip", ReferenceTypeNameOf<KeyframeClip>(), defaultClip, 0x800);
            VisitSchemaLeaf(pass, secondListName, kTypeNameBool, &secondList, 1);
            VisitSchemaLeaf(pass, visibilityName, kTypeNameBool, &onlyWhileVisible, 1);
            // Two single bytes come before, so two bytes of padding bring the rule to a four-byte
            // boundary.
            pass.Align();
            if (storesRule)
                VisitSchemaLeaf(pass, "cullingRule", kTypeNameIntA, &rule, 4);
        });
    }
    // Holds no clips, wrap mode, play flag or bounds, which lets the reading test see what becomes
    // of absent fields.
    void VisitFields(NativeWritePass& pass) {
        base.VisitFields(pass);
        VisitObjectRef(pass, "defaultClip", ReferenceTypeNameOf<KeyframeClip>(), defaultClip);
        pass.Write(secondList);
        pass.Write(onlyWhileVisible);
        pass.Align();
        if (storesRule)
            pass.Write(rule);
    }
};

TEST_F(ClipPlayerStoredFormTest, VersionTwoDataMapsItsVisibilityByteToCullingRuleOne) {
    struct Case {
        const char* name;
        uint8_t visibility;
        const char* visibilityName;
        const char* secondListName;
        bool storesRule;
        int32_t expectedRule;
        bool expectedSecondList;
    };
    const Case cases[] = {
        {"visible only", 1, kFieldNameOnlyWhileVisible, kFieldNameSecondList, false,
         kCullUnlessRendererVisible, true},
        {"always", 0, kFieldNameOnlyWhileVisible, kFieldNameSecondList, false, kCullAlwaysAnimate, true},
        {"the older name of the byte", 1, kFieldNameOnlyWhileVisibleOld, kFieldNameSecondList, false,
         kCullUnlessRendererVisible, true},
        {"the older name of the list flag", 0, kFieldNameOnlyWhileVisible, kFieldNameSecondListOld, false,
         kCullAlwaysAnimate, true},
        {"a stored rule overrides the byte", 1, kFieldNameOnlyWhileVisible, kFieldNameSecondList, true,
         kCullUnlessStoredBoundsVisible, true},
    };
    ClipPlayerComponent current(kMemCategoryGlobalNew, 0);
    // The tolerant reader takes two layouts: this one describes the current player, the tree made
    // in each row describes the stored bytes.
    const TypeTree currentTree = SchemaWith([&](SchemaPass& p) { current.VisitFields(p); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionTwoPlayer old;
        old.onlyWhileVisible = c.visibility;
        old.visibilityName = c.visibilityName;
        old.secondList = 1;
        old.secondListName = c.secondListName;
        old.storesRule = c.storesRule;
        // Filled in for all rows but written only where storesRule is set. There the byte alone
        // would give rule 1, and the stored rule 3 wins.
        old.rule = kCullUnlessStoredBoundsVisible;
        const TypeTree tree = SchemaWith([&](SchemaPass& p) { old.VisitFields(p); });
        Bytes bytes = WriteWith([&](NativeWritePass& p) { old.VisitFields(p); });
        // Checks the bytes of one overload against the tree of the other before the read, so a
        // slip in the old writer is not blamed on the player.
        ASSERT_TRUE(tree.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false));

        ClipPlayerComponent target(kMemCategoryGlobalNew, 0);
        // No row expects rule 2, so the expected result must come from the data: a byte of 0 has
        // to set the always rule, not leave the field alone.
        target.SetCullingRule(kCullUnlessClipBoundsVisible);
        // Setting a bounds rule links the player to the culling registry, and this one serves only
        // as a target for fields.
        target.GetCullingRegistration().Unlink();
        TolerantReadPass pass(tree, &currentTree, bytes.data(), static_cast<uint32_t>(bytes.size()), 0,
                              "version 2 player");
        target.VisitFields(pass);
        EXPECT_FALSE(pass.Failed());
        EXPECT_EQ(target.GetCullingRule(), c.expectedRule);
        EXPECT_EQ(target.GetSecondList(), c.expectedSecondList);
        EXPECT_EQ(target.DefaultClipRef().GetId(), -40);
        EXPECT_TRUE(target.GetPlayAutomatically()) << "absent fields keep their values";
    }
}

// The stream of a player whose clip references are stored out of line: (count, offset) in the
// stream, the references in the region; words in the other byte order when swapped.
struct OutOfLinePlayer {
    Bytes stream;
    Bytes region;
};

OutOfLinePlayer WriteClipsOutOfLine(const std::vector<ObjectId>& ids, bool swapped) {
    const auto word = [swapped](Bytes& out, uint32_t value) {
        const uint32_t stored = swapped ? SwapBytes32(value) : value;
        const auto* p = reinterpret_cast<const uint8_t*>(&stored);
        out.insert(out.end(), p, p + 4);
    };
    OutOfLinePlayer out;
    EnableableComponent base(kMemCategoryGlobalNew, 0);
    // The base part is an entity reference of zeros and one byte: the same in either order.
    out.stream = WriteWith([&](NativeWritePass& p) { base.VisitFields(p); });
    // A reference takes two words, the id and a zero, which are swapped one by one and not as a
    // unit of eight bytes.
    word(out.stream, static_cast<uint32_t>(-40)); // default clip
    word(out.stream, 0);
    word(out.stream, static_cast<uint32_t>(ids.size()));
    word(out.stream, 0); // offset in the region
    for (ObjectId id : ids) {
        word(out.region, static_cast<uint32_t>(id));
        word(out.region, 0);
    }
    // Three references give 24 + 8 = 32 bytes and none gives 8, so the region handed to the reader
    // is not empty.
    out.region.resize(out.region.size() + 8); // a region is there even when it holds no reference
    word(out.stream, kPlaybackWrapRepeat);
    // Single bytes need no swapping; the two zeros at the end bring the next word to a four-byte
    // boundary.
    out.stream.insert(out.stream.end(), {0, 1, 0, 0}); // play automatically, second list, alignment
    word(out.stream, kCullUnlessRendererVisible);
    // The stored bounds: centre 1, 2, 3 and extent 4, 5, 6. The bits are copied to an integer so
    // that they can be swapped like the other words.
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        word(out.stream, bits);
    }
    return out;
}

template <class PassType> bool ReadOutOfLine(const OutOfLinePlayer& in, ClipPlayerComponent& target) {
    BufferedReader reader;
    reader.OpenMemory(in.stream.data(), static_cast<uint32_t>(in.stream.size()), "player test");
    reader.SetOutOfLineData(in.region.data(), static_cast<uint32_t>(in.region.size()), 0);
    PassType pass(reader);
    pass.SetOutOfLine(pass.AllowsOutOfLine());
    target.VisitFields(pass);
    // A read counts only if nothing failed, the out-of-line state is off at the end and the stream
    // is used up; leftover bytes would mean that a field was skipped.
    return !reader.Failed() && !reader.OutOfLine() && reader.Remaining() == 0;
}

TEST_F(ClipPlayerStoredFormTest, ClipReferencesStoredOutOfLineAreReadInEitherByteOrder) {
    struct Case {
        const char* name;
        bool swapped;
        std::vector<ObjectId> ids;
    };
    const Case cases[] = {
        {"native", false, {-42, -44, -46}},
        {"swapped", true, {-42, -44, -46}},
        {"swapped, none", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutOfLinePlayer stored = WriteClipsOutOfLine(c.ids, c.swapped);
        ClipPlayerComponent target(kMemCategoryGlobalNew, 0);
        // Has to be gone afterwards even when the stored count is 0 and there is no element to
        // write over it.
        target.Clips().push_back(ObjectRef::FromId(-90));
        const bool read = c.swapped ? ReadOutOfLine<SwappedReadPass>(stored, target)
                                    : ReadOutOfLine<NativeReadPass>(stored, target);
        ASSERT_TRUE(read);
        ASSERT_EQ(target.GetClipCount(), static_cast<int32_t>(c.ids.size()));
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(target.Clips()[i].GetId(), c.ids[i]);
        EXPECT_EQ(target.DefaultClipRef().GetId(), -40);
        EXPECT_EQ(target.GetDefaultWrapMode(), kPlaybackWrapRepeat)
            << "the fields after the vector stay in step";
        EXPECT_TRUE(target.GetSecondList());
        EXPECT_EQ(target.GetCullingRule(), kCullUnlessRendererVisible);
        // These are the last three floats of the stream, so a wrong width in an earlier field
        // would show here.
        EXPECT_EQ(target.GetStoredBounds().extent, Vector3(4, 5, 6));
    }
}

TEST_F(ClipPlayerStoredFormTest, TheRemapPassVisitsTheDefaultClipAndEveryClipAndStoresTheAnswers) {
    ClipPlayerComponent player(kMemCategoryGlobalNew, 0);
    Fill(player);
    struct Seen {
        ReferenceRemapPass* pass = nullptr;
        std::vector<std::pair<ObjectId, uint32_t>> visits;
    } seen;
    const ObjectIdRemapper remap = [](ObjectId id, void* argument) {
        auto* s = static_cast<Seen*>(argument);
        s->visits.emplace_back(id, s->pass->FieldFlags());
        // A null id stays null and the others move by 100, so a stored answer can be told from the
        // old id: -40 becomes -140.
        return id == 0 ? 0 : id - 100;
    };
    ReferenceRemapPass pass(remap, &seen, true);
    // Set after the pass is built, because the pass needs the address of seen and seen needs that
    // of the pass. It must be in place before VisitFields, as the remapper reads the flags through
    // it.
    seen.pass = &pass;
    player.VisitFields(pass);
    // Order counts in the comparison: the base class part first, then the default clip, then the
    // list. The flags are those the pass reports at the moment of the visit.
    const std::vector<std::pair<ObjectId, uint32_t>> expected = {
        {0, kReferenceFieldFlags}, // the entity
        {-40, 0x800},
        {-42, kReferenceFieldFlags},
        {-44, kReferenceFieldFlags},
    };
    EXPECT_EQ(seen.visits, expected);
    EXPECT_EQ(player.DefaultClipRef().GetId(), -140);
    EXPECT_EQ(player.Clips()[0].GetId(), -142);
    EXPECT_EQ(player.Clips()[1].GetId(), -144);
}

} // namespace
