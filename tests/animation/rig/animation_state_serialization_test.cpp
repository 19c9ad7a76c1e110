// The animation-state component's stored form: the exact native bytes, every read pass in both
// byte orders, tolerant reads of partial data, and the reference remap.

#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"
#include "tests/animation/rig/animation_state_test_scene.h"
#include "tests/support/pass_drivers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both ids are non-zero and differ, so an unset reference or a swapped pair shows in ExpectFilled
// and in the byte comparison.
constexpr ObjectId kRigId = -40;
constexpr ObjectId kControllerId = -42;

// ExpectFilled repeats these values, so the two change together. The four bytes of 0x01020304 all
// differ: a read that missed a byte swap would give 0x04030201 and fail there.
void Fill(AnimationStateComponent& component) {
    component.SetEnabled(false);
    component.SetRigId(kRigId);
    component.SetControllerId(kControllerId);
    component.SetVisibilityCulling(0x01020304);
    component.SetRootMotionEnabled(false);
    component.SetSecondList(true);
}

void ExpectFilled(const AnimationStateComponent& component) {
    EXPECT_FALSE(component.GetEnabled());
    EXPECT_EQ(component.GetRigId(), kRigId);
    EXPECT_EQ(component.GetControllerId(), kControllerId);
    EXPECT_EQ(component.GetVisibilityCulling(), 0x01020304);
    EXPECT_FALSE(component.GetRootMotionEnabled());
    EXPECT_TRUE(component.GetSecondList());
}

// Copies the value as it lies in memory, so the expected bytes follow the host's byte order, as a
// native write does. On a little-endian host -40 is appended as D8 FF FF FF.
void Append32(Bytes& out, uint32_t value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + 4);
}

// The stored form after the base part: two references as (id, 0), the culling, the two bytes.
Bytes StoredFields(ObjectId rig, ObjectId controller, int32_t culling, uint8_t rootMotion, uint8_t second) {
    Bytes out;
    // Each reference takes eight bytes, the id and then a zero word. With four for the culling and
    // one per flag, the result is 8 + 8 + 4 + 1 + 1 = 22 bytes.
    for (ObjectId id : {rig, controller}) {
        Append32(out, static_cast<uint32_t>(id));
        Append32(out, 0);
    }
    Append32(out, static_cast<uint32_t>(culling));
    out.push_back(rootMotion);
    out.push_back(second);
    return out;
}

class AnimationStateStoredFormTest : public AnimationStateSceneTest {
protected:
    // Lets a real EnableableComponent write the prefix, so the tests need no knowledge of the base
    // layout and keep working if that layout changes.
    static Bytes BasePart(bool enabled) {
        EnableableComponent base(kMemCategoryGlobalNew, 0);
        base.SetEnabled(enabled);
        return WriteWith([&](NativeWritePass& p) { base.VisitFields(p); });
    }
};

TEST_F(AnimationStateStoredFormTest, TheNativeWriteIsTheBasePartThenTheFiveFieldsWithoutAlignment) {
    AnimationStateComponent source(kMemCategoryGlobalNew, 0);
    Fill(source);
    Bytes expected = BasePart(false);
    const Bytes fields = StoredFields(kRigId, kControllerId, 0x01020304, 0, 1);
    expected.insert(expected.end(), fields.begin(), fields.end());
    EXPECT_EQ(WriteWith([&](NativeWritePass& p) { source.VisitFields(p); }), expected);
    // The fields take 22 bytes, which leaves 2 after division by 4, so this also requires a base
    // part whose length is a multiple of 4. Padding after the flags would bring the remainder to
    // 0.
    EXPECT_EQ(expected.size() % 4, 2u) << "the two bytes end the form";
}

TEST_F(AnimationStateStoredFormTest, RoundTripsInEveryReadPassAndByteOrder) {
    AnimationStateComponent source(kMemCategoryGlobalNew, 0);
    Fill(source);
    const Bytes bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    // The tree comes from the same object as the bytes, so it describes just what was written.
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        // A new target for each pass keeps values read by an earlier pass from hiding a field that
        // this one skips.
        AnimationStateComponent target(kMemCategoryGlobalNew, 0);
        // The lambda is generic because the read passes are different types, and VisitFields has
        // to be instantiated for the one that the kind selects.
        ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { target.VisitFields(pass); }));
        ExpectFilled(target);
    }
}

TEST_F(AnimationStateStoredFormTest, TheSchemaNamesTheFieldsWithTheirTypesAndLeafSizes) {
    AnimationStateComponent source(kMemCategoryGlobalNew, 0);
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    struct Case {
        const char* field;
        const char* typeName;
        // The two references carry 0 because they are pairs, not single values; for them the size
        // and flags checks below are skipped.
        int32_t byteSize; // 0: not a leaf
    };
    const Case cases[] = {
        {"rig", ReferenceTypeNameOf<RigAsset>(), 0},
        {"controller", ReferenceTypeNameOf<ControllerAsset>(), 0},
        {"visibilityCulling", kTypeNameIntA, 4},
        {"rootMotionEnabled", kTypeNameBool, 1},
        {"secondList", kTypeNameBool, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Without this flag a field missing from the tree would pass unnoticed, as the checks run
        // only on nodes whose name matches.
        bool found = false;
        for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
            const TypeNode& node = tree.Node(i);
            if (node.name != c.field)
                continue;
            found = true;
            EXPECT_EQ(node.typeName, c.typeName);
            if (c.byteSize != 0) {
                EXPECT_EQ(node.byteSize, c.byteSize);
                EXPECT_EQ(node.flags, 0u);
            }
            EXPECT_EQ(node.version, 1) << "no version is declared";
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(AnimationStateStoredFormTest, AStoredFlagByteOtherThanOneReadsAsTrue) {
    Bytes bytes = BasePart(true);
    // 2 and 0xFF are neither 0 nor 1, so a read that compared with 1 or copied the raw byte into a
    // bool would not do here.
    const Bytes fields = StoredFields(0, 0, 1, 2, 0xFF);
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    AnimationStateComponent target(kMemCategoryGlobalNew, 0);
    // Cleared first, so the true expected below can only come from the stored 2.
    target.SetRootMotionEnabled(false);
    ASSERT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { target.VisitFields(p); }));
    EXPECT_TRUE(target.GetRootMotionEnabled());
    EXPECT_TRUE(target.GetSecondList());
}

// Data that stores only some of the fields: the rest keep their values.
struct PartialState {
    EnableableComponent base{kMemCategoryGlobalNew, 0};
    ObjectId controller = kControllerId;
    int32_t culling = 5;

    // Has to list the same fields in the same order as the write overload below, since this tree
    // is what locates the values in those bytes.
    void VisitFields(SchemaPass& pass) {
        base.VisitFields(pass);
        // Stored under the component's own type name, so the data stands for that component
        // although the rig and both flags are absent.
        VisitClassTop(pass, AnimationStateComponent::StaticTypeName(), this, [&] {
            // This type name deliberately differs from the one the component's schema gives the
            // controller; the id must be read all the same.
            pass.VisitObjectRefTyped("controller", "PPtr<Other>", &controller);
            VisitSchemaLeaf(pass, "visibilityCulling", kTypeNameIntA, &culling, 4);
        });
    }
    void VisitFields(NativeWritePass& pass) {
        base.VisitFields(pass);
        pass.WriteObjectRef(controller);
        pass.Write(culling);
    }
};

TEST_F(AnimationStateStoredFormTest, TheTolerantReadTakesWhatIsStoredAndKeepsTheRest) {
    AnimationStateComponent current(kMemCategoryGlobalNew, 0);
    const TypeTree currentTree = SchemaWith([&](SchemaPass& p) { current.VisitFields(p); });
    PartialState old;
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { old.VisitFields(p); });
    Bytes bytes = WriteWith([&](NativeWritePass& p) { old.VisitFields(p); });
    // Checks that the tree and the bytes fit together before the read, so a mistake in
    // PartialState stops the test here and isn't taken for a failure of the tolerant pass.
    ASSERT_TRUE(tree.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false));

    AnimationStateComponent target(kMemCategoryGlobalNew, 0);
    // These three fields are not in the data. They are set beforehand so that the checks at the
    // end can tell a kept value from one that was reset.
    target.SetRigId(-7);
    target.SetRootMotionEnabled(false);
    target.SetSecondList(true);
    // The pass gets both trees: the stored one describes the bytes, the current one the
    // component's fields as they are now.
    TolerantReadPass pass(tree, &currentTree, bytes.data(), static_cast<uint32_t>(bytes.size()), 0,
                          "partial");
    target.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    EXPECT_EQ(target.GetControllerId(), kControllerId) << "a reference of another type name holds its pair";
    EXPECT_EQ(target.GetVisibilityCulling(), 5);
    EXPECT_EQ(target.GetRigId(), -7);
    EXPECT_FALSE(target.GetRootMotionEnabled());
    EXPECT_TRUE(target.GetSecondList());
}

TEST_F(AnimationStateStoredFormTest, TheRemapPassHandsOnTheEntityTheRigAndTheControllerInThatOrder) {
    // The ids handed to the remapper must be the same in both modes; only the component's fields
    // afterwards may differ.
    for (bool storeBack : {true, false}) {
        SCOPED_TRACE(storeBack ? "stored back" : "only visited");
        AnimationStateComponent component(kMemCategoryGlobalNew, 0);
        Fill(component);
        std::vector<ObjectId> seen;
        // The lambda captures nothing and reaches the list through its argument, which is the
        // &seen given to the pass.
        const ObjectIdRemapper remap = [](ObjectId id, void* argument) {
            static_cast<std::vector<ObjectId>*>(argument)->push_back(id);
            // Zero stays zero, so a null reference remains null; -40 becomes -140 and -42 becomes
            // -142.
            return id == 0 ? 0 : id - 100;
        };
        ReferenceRemapPass pass(remap, &seen, storeBack);
        component.VisitFields(pass);
        // The leading 0 is the entity: this component was never added to one, yet its null
        // reference is still handed on.
        EXPECT_EQ(seen, (std::vector<ObjectId>{0, kRigId, kControllerId}));
        EXPECT_EQ(component.GetRigId(), storeBack ? kRigId - 100 : kRigId);
        EXPECT_EQ(component.GetControllerId(), storeBack ? kControllerId - 100 : kControllerId);
    }
}

} // namespace
