// The controller asset: its stored form in the six passes, refused shared counts, the users it
// tells and the clips it listens to.

#include "animation/rig/controller_asset.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/controller_blob_serialization.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/object_ref_vector_visitors.h"
#include "tests/animation/keyframe/clip_test_support.h"
#include "tests/animation/runtime_core/controller_test_blob.h"
#include "tests/support/live_objects.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

using namespace controller_test;

// Stands in for an animation-state component: links a user node into the asset and notes the
// messages it receives.
class UserProbe : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(UserProbe, ExtendedObject, 100)

public:
    UserProbe(MemCategory category, int32_t mode) : ExtendedObject(category, mode), node(this) {}
    // The node must leave the asset's list before its memory goes, or the next message would walk
    // into it. It may be unlinked already, by the handler below or by the asset's destruction.
    ~UserProbe() override { IntrusiveList::Unlink(&node); }

    ControllerUserNode node;
    // Kinds are kept by address and in order of arrival, so a test can check which message came
    // first.
    std::vector<const MessageKind*> received;
    // When set, the handler takes the node out of the list while the asset is still walking it.
    bool unlinkOnMessage = false;
};

LODESTAR_IMPLEMENT_CLASS(UserProbe, "UserProbe", kClassConcrete, nullptr, nullptr)

namespace {

// Turns the message id back into the address of its kind, so that tests can compare kinds
// directly. The cast relies on the handler being registered for UserProbe's type id alone.
int32_t NoteMessage(BaseObject* receiver, int32_t messageId, MessageData*) {
    UserProbe* probe = static_cast<UserProbe*>(receiver);
    for (const MessageKind* kind : {&AssetDataChangedMessage, &AssetDestroyedMessage}) {
        if (kind->Id() == messageId) {
            probe->received.push_back(kind);
        }
    }
    // The message is noted before the node is unlinked, so a user that leaves still counts the
    // message that made it leave.
    if (probe->unlinkOnMessage) {
        IntrusiveList::Unlink(&probe->node);
    }
    return 0;
}

class ControllerClassEnvironment : public testing::Environment {
public:
    void SetUp() override {
        RegisterBuiltinClasses();
        // The probe belongs to this file, so it has to be registered by hand. That must happen
        // before BuildClassTables(), which works on the classes known by then.
        UserProbe::InitUserProbeClass();
        BuildClassTables();
        MessageDispatchTable& table = MessageDispatchTable::Global();
        table.Initialize();
        RunPostInitCallbacks();
        table.RegisterHandler(UserProbe::kTypeId, AssetDataChangedMessage, &NoteMessage,
                              kMessageParameterNone);
        table.RegisterHandler(UserProbe::kTypeId, AssetDestroyedMessage, &NoteMessage, kMessageParameterNone);
        // Handlers are registered between Initialize() and Build(), so this call comes after the
        // last of them.
        table.Build();
    }
};
// The variable exists for its initialiser, which adds the environment before main() starts the
// tests. googletest takes ownership of the pointer and deletes it.
const testing::Environment* const gControllerClasses =
    testing::AddGlobalTestEnvironment(new ControllerClassEnvironment);

class ControllerFixture : public testing::Test {
protected:
    // Tests do not destroy what they make with New(): whatever is still alive goes here. A test
    // that destroys an object itself does so because the effect is what it checks.
    void TearDown() override { DestroyEveryLiveObject(); }

    template <class T> T* New() {
        return static_cast<T*>(
            CreateObjectOfClass(T::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    }
    // Users are appended, so the first one made is the first in the list.
    UserProbe* NewUser(ControllerAsset& asset) {
        UserProbe* user = New<UserProbe>();
        asset.Users().PushBack(&user->node);
        return user;
    }
    // An asset holding the full test controller and two clip references.
    ControllerAsset* NewFullAsset() {
        ControllerAsset* asset = New<ControllerAsset>();
        asset->SetName("hero");
        asset->SetBlobSize(2048);
        WriteWith([&](NativeWritePass& p) { asset->VisitFields(p); }); // gives it its root
        // The write above also gave the root a layout and default values. The next line empties
        // the root again, so that the fill sets each of its fields itself.
        ControllerData* root = asset->GetData();
        *root = ControllerData{};
        // The records are taken from the asset's own arena, so they live as long as the asset
        // whose root points to them.
        FillFullController(asset->Arena(), root);
        // No clip objects are made for these ids. Reading and writing only carry the numbers
        // along, and 0 shows that an empty reference is kept too.
        asset->ClipReferences() = {31, 0};
        // The keys are the ids used inside the blob: 101 names the second layer and 201 the second
        // state.
        for (const auto& [id, name] : {std::pair<int32_t, const char*>{100, "Base"},
                                       {101, "Upper body"},
                                       {200, "Idle"},
                                       {201, "Walk"},
                                       {202, "Speed"}}) {
            asset->NameTable().Insert(id, name);
        }
        return asset;
    }
    // Writing can change the asset: it makes a missing root and fills null records. Tests that
    // compare bytes also rely on a second write giving the same result.
    static std::vector<uint8_t> Write(ControllerAsset& asset) {
        return WriteWith([&](NativeWritePass& p) { asset.VisitFields(p); });
    }
    static TypeTree Schema(ControllerAsset& asset) {
        return SchemaWith([&](SchemaPass& p) { asset.VisitFields(p); });
    }
};

// The stored prefix of an asset named "" with blob size 0.
ByteBuilder AssetPrefix() {
    ByteBuilder b;
    // An empty string is stored as its length word alone, so this prefix takes 8 bytes.
    b.Str("").U32(0);
    return b;
}

// An empty layout, empty default values, an empty name table and an empty clip list.
void AppendEmptyTail(ByteBuilder& b) {
    b.U32(0);                              // layout entries
    // The bools take one byte each, so the stream is aligned after them, even when there are none,
    // before the next count is stored.
    b.U32(0).Align().U32(0).U32(0).U32(0); // bools, ints, floats, Float4s
    b.U32(0);                              // names
    b.U32(0);                              // clips
}

} // namespace

TEST_F(ControllerFixture, ANeverReadAssetWritesAZeroedRootAndKeepsIt) {
    ControllerAsset* asset = New<ControllerAsset>();
    // A fresh asset has no root at all. The write makes one and stores it as if it had been empty
    // from the start.
    ASSERT_EQ(asset->GetData(), nullptr);
    ByteBuilder expected = AssetPrefix();
    expected.U32(0).U32(0); // layers, state machines
    AppendEmptyTail(expected);
    EXPECT_EQ(Write(*asset), expected.Data());
    ControllerData* root = asset->GetData();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(0u, root->layers.count);
    // The write gave the root the records it stored.
    EXPECT_NE(root->parameterLayout.Peek(), nullptr);
    EXPECT_NE(root->defaultValues.Peek(), nullptr);
    // The first write went through null records and this one goes through the records it left
    // behind. Both must store the same bytes.
    EXPECT_EQ(Write(*asset), expected.Data());
}

// Null records in the blob are written as their defaults: a layer runs its IK pass, a state plays
// at speed 1, flagged and not looping, a transition is flagged; a null joint mask is an empty one.
TEST_F(ControllerFixture, NullRecordsAreWrittenAsTheirDefaults) {
    ControllerAsset* asset = New<ControllerAsset>();
    // The result is not used: this write is only there to give the asset a root.
    Write(*asset);
    ControllerData* root = asset->GetData();
    BlobArena& arena = asset->Arena();
    // The layer array has the count 1 but its single pointer is null, so the writer has to supply
    // the layer itself.
    SetArray(root->layers, NewArray<RelativePointer<LayerData>>(arena, 1), 1);
    // The machine is a real record. Its one state and its one transition are null pointers, like
    // the layer.
    StateMachineData* machine = AddRecords(arena, root->stateMachines, 1);
    SetArray(machine->states, NewArray<RelativePointer<StateData>>(arena, 1), 1);
    SetArray(machine->machineTransitions, NewArray<RelativePointer<TransitionData>>(arena, 1), 1);

    ByteBuilder expected = AssetPrefix();
    expected.U32(1);                                      // one layer
    expected.U32(0).U32(0).U32(0).U32(0).U32(0);          // indexes, mask words, empty joint mask
    expected.U32(0).I32(0).U8(1).Align();                 // name id, blend mode, IK pass
    expected.U32(1).U32(1);                               // one machine, one state
    expected.U32(0).U32(0).U32(0).U32(0);                 // transitions, motion sets twice, trees
    expected.U32(0).U32(0).F32(1.0f).U8(1).U8(0).Align(); // ids, speed, flag, loop
    expected.U32(1);                                      // one machine transition
    // Four zero words, two zero floats and the flag, which is 1 although no record says so.
    expected.U32(0).U32(0).U32(0).U32(0).F32(0).F32(0).U8(1).Align();
    expected.U32(0).U32(0); // machine values
    AppendEmptyTail(expected);
    EXPECT_EQ(Write(*asset), expected.Data());
    // The blob gained the records it wrote.
    LayerData* layer = root->layers.Resolve()[0].Resolve();
    ASSERT_NE(layer, nullptr);
    // The defaults are now in the blob and not just in the stream, and the mask is an empty record
    // where there was a null pointer.
    EXPECT_TRUE(layer->ikPass);
    ASSERT_NE(layer->jointWeightMask.Peek(), nullptr);
    EXPECT_EQ(0u, layer->jointWeightMask.Peek()->weights.count);
}

namespace {

// Looks at the fields one by one, because equal bytes alone would not show a value that is read
// into the wrong field and written back from there. A failed ASSERT leaves this function only, and
// the calling test goes on.
void ExpectFullController(ControllerAsset& asset) {
    ControllerData* root = asset.GetData();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(2u, root->layers.count);
    LayerData* upper = root->layers.Resolve()[1].Resolve();
    EXPECT_EQ(101u, upper->nameId);
    EXPECT_EQ(1, upper->blendMode);
    EXPECT_FALSE(upper->ikPass);
    // Bits 0 and 31 are set, so a word that lost its top bit or took on a sign would show.
    EXPECT_EQ(0x80000001u, upper->bodyPartMask.words[1]);
    ASSERT_NE(upper->jointWeightMask.Resolve(), nullptr);
    ASSERT_EQ(2u, upper->jointWeightMask.Peek()->weights.count);
    EXPECT_EQ(77u, upper->jointWeightMask.Peek()->weights.Resolve()[1].pathId);
    StateMachineData* machine = root->stateMachines.Resolve()[0].Resolve();
    EXPECT_EQ(1u, machine->machineValueA);
    ASSERT_EQ(1u, machine->machineTransitions.count);
    StateData* walk = machine->states.Resolve()[1].Resolve();
    EXPECT_EQ(201u, walk->firstId);
    EXPECT_TRUE(walk->loop);
    EXPECT_FALSE(walk->stateFlag);
    // One count serves both motionSetValues and motionSets, so it tells how far either array may
    // be read.
    ASSERT_EQ(1u, walk->motionSetCount);
    EXPECT_EQ(0, walk->motionSetValues.Resolve()[0]);
    EXPECT_EQ(11u, walk->motionSets.Resolve()[0].clipValues.Resolve()[1]);
    TransitionData* back = walk->transitions.Resolve()[0].Resolve();
    EXPECT_EQ(0.75f, back->floatB);
    ASSERT_EQ(2u, back->conditions.count);
    EXPECT_EQ(-2.0f, back->conditions.Resolve()[0].Resolve()->float1);
    EXPECT_EQ(1u, back->conditions.Resolve()[1].Resolve()->word0); // a default condition
    BlendNodeData* node = walk->blendTrees.Resolve()[0].Resolve()->nodes.Resolve()[0].Resolve();
    ASSERT_EQ(2u, node->entryCount);
    EXPECT_EQ(2.0f, node->entryWeights.Resolve()[1]);
    EXPECT_EQ(7u, node->nodeValueB);
    ParameterValues* values = root->defaultValues.Resolve();
    ASSERT_EQ(1u, values->float4s.count);
    EXPECT_EQ(Float4(1, 2, 3, 4), values->float4s.Resolve()[0]);
    // Float4 records have to lie on a 16-byte boundary in memory, wherever they stood in the
    // stream.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(values->float4s.Peek()) % 16);
    EXPECT_TRUE(values->bools.Resolve()[0]);
    EXPECT_EQ(-7, values->ints.Resolve()[0]);
    ASSERT_EQ(4u, root->parameterLayout.Resolve()->entries.count);
    EXPECT_EQ(204u, root->parameterLayout.Resolve()->entries.Resolve()[3].id);
    EXPECT_EQ(asset.ClipReferences(), (std::vector<ObjectId>{31, 0}));
    EXPECT_EQ(2048u, asset.GetBlobSize());
    EXPECT_EQ("Walk", asset.GetNameById(walk->firstId));
    EXPECT_EQ("Upper body", asset.GetNameById(upper->nameId));
    // An id without a name gives an empty string.
    EXPECT_EQ("", asset.GetNameById(999));
}

} // namespace

TEST_F(ControllerFixture, AFullControllerRoundTripsInEveryReadPassAndByteOrder) {
    ControllerAsset* source = NewFullAsset();
    const std::vector<uint8_t> bytes = Write(*source);
    const TypeTree tree = Schema(*source);
    // The type tree says how wide each value is, which is what makes it possible to turn the bytes
    // round.
    const std::vector<uint8_t> other = OtherByteOrder(tree, bytes);

    struct Case {
        const char* name;
        std::function<bool(ControllerAsset&)> read;
    };
    const Case cases[] = {
        {"native",
         [&](ControllerAsset& a) {
             return ReadNativeWith(bytes, [&](NativeReadPass& p) { a.VisitFields(p); });
         }},
        {"swapped",
         [&](ControllerAsset& a) {
             return ReadSwappedWith(other, [&](SwappedReadPass& p) { a.VisitFields(p); });
         }},
        {"tolerant",
         [&](ControllerAsset& a) {
             // The tolerant pass is given a writable buffer, so each case works on its own copy
             // and the original stays as it was for the others.
             std::vector<uint8_t> copy = bytes;
             TolerantReadPass pass(tree, &tree, copy.data(), static_cast<uint32_t>(copy.size()), 0,
                                   "controller");
             a.VisitFields(pass);
             return !pass.Failed();
         }},
        {"tolerant, every field matched by name",
         [&](ControllerAsset& a) {
             // Without a second tree the pass cannot see that the stored layout equals the current
             // one, so it has to match each field by name.
             std::vector<uint8_t> copy = bytes;
             TolerantReadPass pass(tree, nullptr, copy.data(), static_cast<uint32_t>(copy.size()), 0,
                                   "controller");
             a.VisitFields(pass);
             return !pass.Failed();
         }},
        {"tolerant, other byte order",
         [&](ControllerAsset& a) {
             // The tree is the same for both byte orders. The flag alone tells the pass that the
             // values are turned round.
             std::vector<uint8_t> copy = other;
             TolerantReadPass pass(tree, &tree, copy.data(), static_cast<uint32_t>(copy.size()),
                                   kTransferOtherByteOrder, "controller");
             a.VisitFields(pass);
             return !pass.Failed();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        ControllerAsset* read = New<ControllerAsset>();
        EXPECT_TRUE(c.read(*read));
        ExpectFullController(*read);
        // The asset writes native bytes whichever form it was read from, so the five cases share
        // one expected result.
        EXPECT_EQ(Write(*read), bytes);
        EXPECT_EQ(0u, capture.Count());
    }
}

// Data stored by an older controller: no name table, and a field since dropped before the blob.
struct OlderStoredController {
    ControllerAsset& source;
    uint32_t dropped = 77;

    // Must list the same fields in the same order as the write below. The tolerant pass finds its
    // way through the bytes by this tree, so a difference would shift everything after it.
    void Visit(SchemaPass& pass) {
        source.NamedAsset::VisitFields(pass);
        VisitClassTop(pass, ControllerAsset::StaticTypeName(), &source, [&] {
            uint32_t blobSize = source.GetBlobSize();
            VisitSchemaLeaf(pass, "blobSize", kTypeNameIntC, &blobSize, 4);
            VisitSchemaLeaf(pass, "droppedField", kTypeNameIntC, &dropped, 4);
            // The schema needs only types and names, so an empty local controller is enough and
            // the source's blob is left alone.
            ControllerData local{};
            pass.BeginField("controller", kTypeNameControllerData, &local, 0);
            VisitControllerData(pass, local);
            pass.EndField();
            VisitObjectRefVector(pass, "clips", KeyframeClipRefTypeName(), source.ClipReferences());
            pass.Align();
        });
    }
    void Visit(NativeWritePass& pass) {
        source.NamedAsset::VisitFields(pass);
        pass.Write(source.GetBlobSize());
        pass.Write(dropped);
        // Visiting a blob for writing can add records to it, so the pass needs the arena before
        // the controller is visited.
        pass.SetBlobAllocator(&source.Arena());
        VisitControllerData(pass, *source.GetData());
        VisitObjectRefVector(pass, "clips", KeyframeClipRefTypeName(), source.ClipReferences());
        pass.Align();
    }
};

TEST_F(ControllerFixture, ATolerantReadOfOlderDataTakesWhatItHasAndKeepsTheRest) {
    ControllerAsset* source = NewFullAsset();
    OlderStoredController older{*source};
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { older.Visit(p); });
    const TypeTree stored = SchemaWith([&](SchemaPass& p) { older.Visit(p); });
    ControllerAsset* read = New<ControllerAsset>();
    const TypeTree current = Schema(*read);
    // The stored data has no name table. This entry shows that a missing field leaves the object's
    // value alone and does not clear it.
    read->NameTable().Insert(5, "kept");
    std::vector<uint8_t> copy = bytes;
    LogCapture capture;
    TolerantReadPass pass(stored, &current, copy.data(), static_cast<uint32_t>(copy.size()), 0, "older");
    read->VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    EXPECT_EQ(0u, capture.Count());
    EXPECT_EQ(1u, read->NameTable().Size()); // not stored: as it was
    EXPECT_EQ("kept", read->GetNameById(5));
    // The source still holds its five names, which the older form did not store. With the same
    // single name on both sides, the two current-form writes can be compared byte for byte.
    source->NameTable().Clear();
    source->NameTable().Insert(5, "kept");
    EXPECT_EQ(Write(*read), Write(*source));
}

TEST_F(ControllerFixture, TheRemapPassMapsTheClipReferencesAndLeavesTheBlob) {
    ControllerAsset* asset = NewFullAsset();
    const std::vector<uint8_t> before = Write(*asset);
    // The callback keeps 0 as the empty reference and moves other ids up by 1000, so {31, 0}
    // becomes {1031, 0}.
    ReferenceRemapPass pass([](ObjectId id, void*) { return id == 0 ? 0 : id + 1000; }, nullptr, true);
    asset->VisitFields(pass);
    EXPECT_EQ(asset->ClipReferences(), (std::vector<ObjectId>{1031, 0}));
    // The references are part of the written bytes. With the old ids back in place, any difference
    // left would come from the blob.
    asset->ClipReferences() = {31, 0};
    EXPECT_EQ(Write(*asset), before);
}

TEST_F(ControllerFixture, ASecondReadTakesNewStorageAndKeepsTheFirst) {
    ControllerAsset* source = NewFullAsset();
    const std::vector<uint8_t> bytes = Write(*source);
    ControllerAsset* read = New<ControllerAsset>();
    ASSERT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read->VisitFields(p); }));
    ControllerData* root = read->GetData();
    LayerData* first = root->layers.Resolve()[1].Resolve();
    ASSERT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read->VisitFields(p); }));
    // The root record is reused, while the records below it are made anew. A pointer to the root
    // stays good over a second read, but one to a layer goes on showing the first read's layer.
    EXPECT_EQ(read->GetData(), root);
    LayerData* second = root->layers.Resolve()[1].Resolve();
    EXPECT_NE(first, second);
    EXPECT_EQ(101u, first->nameId); // the first read's records stay until the asset goes
    ExpectFullController(*read);
}

namespace {

// A stored controller of one state machine with one state: its motion-set values and motion sets,
// and one blend tree of one node with its entry values and weights, each array with the count given.
std::vector<uint8_t> OneStateStream(uint32_t values, uint32_t sets, uint32_t entryValues,
                                    uint32_t entryWeights) {
    ByteBuilder b = AssetPrefix();
    b.U32(0).U32(1).U32(1); // no layers, one machine, one state
    b.U32(0);               // transitions
    // In the stream each array has its own count, while the record in memory has one count for the
    // pair. That is the only reason the two can disagree, here and in the entry values and weights
    // further down.
    b.U32(values);
    for (uint32_t i = 0; i < values; ++i)
        b.I32(-1);
    b.U32(sets);
    for (uint32_t i = 0; i < sets; ++i)
        b.U32(1).U32(i).U32(5); // one clip value, the motion value
    b.U32(1).U32(1).U32(9);     // one tree, one node, node value A
    b.U32(entryValues);
    for (uint32_t i = 0; i < entryValues; ++i)
        b.U32(i);
    b.U32(entryWeights);
    for (uint32_t i = 0; i < entryWeights; ++i)
        b.F32(0.5f);
    // The values from here on are fixed and distinct. A test that finds 3, 42 and 6 in their
    // fields knows that the arrays before them were read to their exact ends.
    b.U32(3).F32(0.25f);                            // node value B, node float
    b.U32(0);                                       // the tree's layout
    b.U32(42).U32(0).F32(1.0f).U8(1).U8(0).Align(); // ids, speed, flags
    b.U32(0).U32(6).U32(0);                         // machine transitions, machine values
    AppendEmptyTail(b);
    return b.Data();
}

} // namespace

// Stored arrays that share one count but carry different ones were never written by the engine:
// each array is read with its own count and the shared count takes the smaller, so nothing walks past
// either array, and the stream is refused with one report, however many pairs disagree.
TEST_F(ControllerFixture, MismatchedSharedCountsKeepTheSmallerAndAreRefusedWithOneReport) {
    struct Case {
        const char* name;
        uint32_t values, sets, entryValues, entryWeights;
        bool mismatched;
    };
    const Case cases[] = {
        {"more motion-set values than motion sets", 3, 2, 1, 1, true},
        {"fewer motion-set values than motion sets", 1, 2, 1, 1, true},
        {"more entry values than weights", 1, 1, 2, 1, true},
        {"fewer entry values than weights", 1, 1, 0, 3, true},
        {"both pairs mismatched", 0, 2, 2, 1, true},
        {"every count agreeing", 2, 2, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        ControllerAsset* asset = New<ControllerAsset>();
        asset->SetName("hero");
        EXPECT_EQ(!c.mismatched,
                  ReadNativeWith(OneStateStream(c.values, c.sets, c.entryValues, c.entryWeights),
                                 [&](NativeReadPass& p) { asset->VisitFields(p); }));
        // With both pairs wrong there is still one report, since the stream has already been
        // refused at the first.
        EXPECT_EQ(c.mismatched ? 1u : 0u, capture.Count());
        // The refused read has still left a root with its machine and its state, so the kept count
        // can be looked at.
        StateMachineData* machine = asset->GetData()->stateMachines.Resolve()[0].Resolve();
        StateData* state = machine->states.Resolve()[0].Resolve();
        // With 3 values and 2 sets the count is 2, and with 0 and 2 it is 0. Walking by it stays
        // inside both arrays.
        EXPECT_EQ(std::min(c.values, c.sets), state->motionSetCount);
        // After a mismatch only the count above is checked. Nothing is expected of the fields that
        // come later in a refused stream.
        if (!c.mismatched) {
            EXPECT_EQ(6u, machine->machineValueA); // read in step after the arrays
            EXPECT_EQ(42u, state->firstId);
            BlendNodeData* node = state->blendTrees.Resolve()[0].Resolve()->nodes.Resolve()[0].Resolve();
            EXPECT_EQ(std::min(c.entryValues, c.entryWeights), node->entryCount);
            EXPECT_EQ(3u, node->nodeValueB);
        }
    }
}

// A mismatch in a stream that is also cut short gives one report, not one for each fault.
TEST_F(ControllerFixture, AMismatchInAShortStreamReportsOnce) {
    std::vector<uint8_t> bytes = OneStateStream(3, 2, 1, 1);
    // The stream ends with the clip count, a word of four bytes, so the cut goes through the
    // middle of it. The mismatch comes much earlier and has been reported by then.
    bytes.resize(bytes.size() - 2);
    LogCapture capture;
    ControllerAsset* asset = New<ControllerAsset>();
    EXPECT_FALSE(ReadNativeWith(bytes, [&](NativeReadPass& p) { asset->VisitFields(p); }));
    EXPECT_EQ(1u, capture.Count());
}

// --- Users and clips ----------------------------------------------------------------------------

TEST_F(ControllerFixture, ClipLinksKeepTheirIndexAndSitInExactlyOneList) {
    ControllerAsset* asset = New<ControllerAsset>();
    KeyframeClip* a = New<KeyframeClip>();
    KeyframeClip* b = New<KeyframeClip>();
    // One live clip, an empty reference, an id that no object made here has, and another live
    // clip.
    asset->ClipReferences() = {a->GetId(), 0, 987654, b->GetId()};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first rebuild" : "second rebuild");
        // The second round must take the old links out of the clips' lists before it makes new
        // ones. Otherwise a clip would keep a link from the first round.
        asset->RebuildClipUsers();
        const std::vector<ClipUserLink>& links = asset->ClipUserLinks();
        // There is one link for each reference, even one that leads to no clip, so link i always
        // belongs to reference i.
        ASSERT_EQ(4u, links.size());
        EXPECT_EQ(&links[0], a->Dependents().First());
        // First and last being the same link shows that the clip's list holds exactly one.
        EXPECT_EQ(&links[0], a->Dependents().Last());
        EXPECT_FALSE(links[1].IsLinked());
        EXPECT_FALSE(links[2].IsLinked());
        EXPECT_EQ(&links[3], b->Dependents().First());
        EXPECT_EQ(&links[3], b->Dependents().Last());
    }
}

TEST_F(ControllerFixture, ClipChangesAndDestructionReachEveryUser) {
    ControllerAsset* asset = New<ControllerAsset>();
    KeyframeClip* clip = New<KeyframeClip>();
    asset->ClipReferences() = {clip->GetId()};
    asset->RebuildClipUsers();
    UserProbe* first = NewUser(*asset);
    UserProbe* second = NewUser(*asset);
    // The change travels from the clip through the asset's link in its dependents to each user of
    // the asset. Users have no link to the clip themselves.
    clip->InvalidateTimeRange();
    for (UserProbe* user : {first, second}) {
        ASSERT_EQ(1u, user->received.size());
        EXPECT_EQ(&AssetDataChangedMessage, user->received[0]);
    }
    DestroyObject(clip);
    for (UserProbe* user : {first, second}) {
        ASSERT_EQ(2u, user->received.size());
        // The first message is still the only other one: the clip's end arrives as a kind of its
        // own and not as a further data change.
        EXPECT_EQ(&AssetDestroyedMessage, user->received[1]);
    }
}

TEST_F(ControllerFixture, AUserUnlinkingItselfDoesNotStopTheOthers) {
    ControllerAsset* asset = New<ControllerAsset>();
    UserProbe* first = NewUser(*asset);
    UserProbe* second = NewUser(*asset);
    first->unlinkOnMessage = true;
    // Without a root the post-load hook still tells the users.
    asset->PostLoad(0);
    EXPECT_EQ(1u, first->received.size());
    // The first user's node is out of the list by the time its handler returns, so the walk must
    // not depend on that node to find the second.
    EXPECT_EQ(1u, second->received.size());
    EXPECT_FALSE(first->node.IsLinked());
    EXPECT_EQ(&second->node, asset->Users().First());
}

TEST_F(ControllerFixture, PostLoadChecksTheBlobAndLinksTheClips) {
    ControllerAsset* good = NewFullAsset();
    KeyframeClip* clip = New<KeyframeClip>();
    good->ClipReferences() = {clip->GetId(), 0};
    good->PostLoad(0);
    EXPECT_TRUE(good->IsDataAccepted());
    // PostLoad() has rebuilt the clip links by itself: this test never calls RebuildClipUsers().
    EXPECT_EQ(&good->ClipUserLinks()[0], clip->Dependents().First());

    ControllerAsset* bad = NewFullAsset();
    // The test controller has no machine with index 4, so following this layer would lead past the
    // end of the machine array.
    bad->GetData()->layers.Resolve()[0].Resolve()->stateMachineIndex = 4;
    UserProbe* user = NewUser(*bad);
    LogCapture capture;
    bad->PostLoad(0);
    EXPECT_FALSE(bad->IsDataAccepted());
    EXPECT_EQ(1u, capture.CountContaining("'hero'"));
    // Users are told although the data is refused, so they do not go on with what they took from
    // the asset before.
    EXPECT_EQ(1u, user->received.size());
}

TEST_F(ControllerFixture, DestroyingTheAssetTellsItsUsersAndUnlinksFromItsClips) {
    ControllerAsset* asset = New<ControllerAsset>();
    KeyframeClip* clip = New<KeyframeClip>();
    asset->ClipReferences() = {clip->GetId()};
    asset->RebuildClipUsers();
    UserProbe* user = NewUser(*asset);
    DestroyObject(asset);
    ASSERT_EQ(1u, user->received.size());
    // Users of an asset that goes away get the data-changed kind. The destroyed kind reached them
    // when a clip went.
    EXPECT_EQ(&AssetDataChangedMessage, user->received[0]);
    // Both ends are let go: the user outlives the asset with a free node, and the clip keeps no
    // link into the asset's memory.
    EXPECT_FALSE(user->node.IsLinked());
    EXPECT_TRUE(clip->Dependents().IsEmpty());
}

TEST(ControllerAssetClass, RegistersUnderNamedAsset) {
    const ClassRecord* record = IsClassRegistered(ControllerAsset::kTypeId);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(IsDerivedFrom(ControllerAsset::kTypeId, NamedAsset::kTypeId));
    // Only the length of the class name is compared.
    EXPECT_EQ(18u, std::strlen(ControllerAsset::StaticClassName()));
}

// Corrupted streams stop the read with one report and leave no count without storage behind it.
TEST_F(ControllerFixture, CorruptedStreamsAreRefusedWithOneReport) {
    ControllerAsset* source = NewFullAsset();
    const std::vector<uint8_t> bytes = Write(*source);
    // The name takes 4 bytes for its length and 4 for its letters, and the blob size another 4.
    constexpr size_t kLayerCountAt = 12; // after the name "hero" and the blob size
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    // Copies the bytes because the offset need not suit a direct store of a word. The value goes
    // in with the machine's own byte order, which the native read expects.
    const auto setWord = [](std::vector<uint8_t>& data, size_t at, uint32_t value) {
        std::memcpy(data.data() + at, &value, 4);
    };
    // 2^30 is a count of its own kind: times an element size of 4 it is 2^32, which is 0 in 32
    // bits, so a size worked out that way would look small. The clip count sits 20 bytes before
    // the end: the count takes 4 bytes and the two references after it 8 each.
    const Case cases[] = {
        {"cut in the middle", [](std::vector<uint8_t>& d) { d.resize(d.size() / 2); }},
        {"last byte missing", [](std::vector<uint8_t>& d) { d.pop_back(); }},
        {"layer count past the stream",
         [&](std::vector<uint8_t>& d) { setWord(d, kLayerCountAt, 0x7FFFFFFFu); }},
        {"layer count of 2^30", [&](std::vector<uint8_t>& d) { setWord(d, kLayerCountAt, 0x40000000u); }},
        {"clip count past the stream",
         [&](std::vector<uint8_t>& d) { setWord(d, d.size() - 20, 0x10000000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = bytes;
        c.corrupt(data);
        LogCapture capture;
        ControllerAsset* read = New<ControllerAsset>();
        EXPECT_FALSE(ReadNativeWith(data, [&](NativeReadPass& p) { read->VisitFields(p); }));
        EXPECT_EQ(1u, capture.Count());
        // A read that stops early may leave the asset without a root, which is allowed. If there
        // is one, a count above zero needs storage behind it, since code that walks the layers
        // goes by the count.
        if (ControllerData* root = read->GetData()) {
            EXPECT_TRUE(root->layers.count == 0 || root->layers.Peek() != nullptr);
        }
    }
}

// The 16-byte elements of the controller blob (motion sets, Float4 defaults) start zeroed: only
// value-layout entries take the form with 6 in their third word.
TEST(ControllerBlobArrays, SixteenByteElementsStartZeroed) {
    BlobArena arena;
    BufferedWriter writer;
    writer.OpenMemory(16);
    // The pass is here to lead the resize calls to the arena. No record is visited, and what the
    // writer holds is not looked at.
    NativeWritePass pass(writer);
    pass.SetBlobAllocator(&arena);
    StateData state;
    // This form also sets the shared count, passed next to the array, while the Float4 array below
    // carries a count of its own.
    StateMotionSet* sets =
        ResizeBlobRecordArray(pass, state.motionSets, state.motionSetCount, 3, "StateMotionSet");
    ParameterValues values;
    Float4* float4s = ResizeBlobRecordArray(pass, values.float4s, 2, "Float4");
    ASSERT_NE(sets, nullptr);
    ASSERT_NE(float4s, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0u, sets[i].clipValues.count);
        EXPECT_TRUE(sets[i].clipValues.data.IsNull());
        EXPECT_EQ(nullptr, sets[i].clipValues.data.cache); // the third word
        EXPECT_EQ(0u, sets[i].motionValue);
    }
    // The second of the two elements is checked, so zeroing the first alone would not be enough.
    EXPECT_EQ(Float4(), float4s[1]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(float4s) % 16);
}
