// A renderer's materials: per-slot property blocks made on demand over the material's defaults,
// the indices that have none, blocks freed when their slot's material changes or the slot goes,
// and the material references in the stored form. (The class tables are set up by the test
// environment of renderer_component_test.cpp, in the same program.)

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "services/materials/material.h"
#include "services/property_names/property_name_table.h"
#include "services/render_core/renderer_component.h"
#include "services/serialization/serialization.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Destroys just the objects made through New. Renderers that a test builds directly, on the stack
// or as fixture members, must stay out of the list, or they would be destroyed twice.
class RendererMaterialsTest : public testing::Test {
protected:
    void TearDown() override {
        // Destroyed in the order they were made, so in these tests a renderer goes before the
        // materials created after it.
        for (BaseObject* object : made)
            DestroyObject(object);
    }

    template <class T> T* New() {
        auto* object =
            static_cast<T*>(CreateObjectOfClass(T::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
        made.push_back(object);
        return object;
    }
    // A material whose defaults give the colour (r, g, b, a).
    Material* NewMaterial(float r, float g, float b, float a) {
        auto* material = New<Material>();
        material->DefaultProperties().SetVector(colour, MaterialVector{r, g, b, a});
        return material;
    }
    // Gives -1 when there is no sheet or no such property. The tests use reds from 0 to 1, so -1
    // cannot be mistaken for a stored value. Being static, it looks the name up itself instead of
    // using the colour member, and relies on the same name giving the same id.
    static float Red(const MaterialProperties* sheet) {
        MaterialVector v;
        return sheet != nullptr && sheet->GetVector(InternPropertyName("_Color"), v) ? v.x : -1.0f;
    }

    const int32_t colour = InternPropertyName("_Color");
    std::vector<BaseObject*> made;
};

TEST_F(RendererMaterialsTest, ABlockIsMadeOnDemandAsACopyOfTheMaterialsDefaults) {
    auto* renderer = New<RendererComponent>();
    Material* glass = NewMaterial(0.25f, 0.5f, 0.75f, 1.0f);
    // Two slots, of which only the first gets a material, so both kinds of block can be asked for
    // below.
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(0, glass);
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    EXPECT_EQ(renderer->GetMaterial(0), glass);
    EXPECT_EQ(renderer->GetMaterial(1), nullptr);

    EXPECT_EQ(renderer->GetMaterialProperties(0, false), nullptr) << "nothing is made without create";
    MaterialProperties* block = renderer->GetMaterialProperties(0, true);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Red(block), 0.25f);
    EXPECT_EQ(renderer->GetMaterialProperties(0, false), block);
    EXPECT_EQ(renderer->GetMaterialProperties(0, true), block) << "one block per slot";

    // Component 0 is the red one. The block now reads 0.9 while the material must still read 0.25,
    // which shows that the block is a copy. Asking again with create must return the changed block
    // and not copy the defaults over it.
    block->SetVectorComponent(colour, 0, 0.9f);
    EXPECT_EQ(Red(&glass->DefaultProperties()), 0.25f)
        << "animation writes the block, not the shared material";
    EXPECT_EQ(Red(renderer->GetMaterialProperties(0, true)), 0.9f);

    // There are no defaults to copy here, so the sheet is made without properties and is separate
    // from the block of slot 0.
    MaterialProperties* empty = renderer->GetMaterialProperties(1, true);
    ASSERT_NE(empty, nullptr) << "a slot naming no material gets an empty sheet";
    EXPECT_NE(empty, block);
    EXPECT_TRUE(empty->Vectors().empty());
}

TEST_F(RendererMaterialsTest, IndicesOutsideTheSlotsHaveNoBlock) {
    auto* renderer = New<RendererComponent>();
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(0, NewMaterial(1, 1, 1, 1));
    // Both sides of the range 0 to 1 are tried: -1 is just below it and 2 just past it. The very
    // large index would show up if create grew the slots to fit the request.
    for (int32_t index : {-1, -100, 2, 3, 1 << 30}) {
        for (bool create : {false, true}) {
            SCOPED_TRACE(testing::Message() << "index " << index << (create ? ", create" : ""));
            EXPECT_EQ(renderer->GetMaterialProperties(index, create), nullptr);
        }
    }
    RendererComponent* bare = New<RendererComponent>();
    EXPECT_EQ(bare->GetMaterialProperties(0, true), nullptr) << "no slots at all";
}

// A renderer that draws with more slots than it lists materials for.
class WideRenderer : public RendererComponent {
public:
    using RendererComponent::RendererComponent;
    // Answers 3 whatever the list holds, so that count and list can disagree.
    int32_t GetMaterialCount() const override { return 3; }
};

TEST_F(RendererMaterialsTest, TheVirtualCountDecidesWhichSlotsExist) {
    // Built directly because New goes by type id, and this class has none of its own. It goes out
    // of scope before TearDown destroys its material.
    WideRenderer renderer(kMemCategoryGlobalNew, 0);
    renderer.SetMaterial(0, NewMaterial(0.5f, 0, 0, 1));
    EXPECT_EQ(Red(renderer.GetMaterialProperties(0, true)), 0.5f);
    // Index 2 passes the check against the count of 3, but the list has no entry there. The lookup
    // has to treat it as a slot without a material and not read past the end of the list.
    MaterialProperties* unlisted = renderer.GetMaterialProperties(2, true);
    ASSERT_NE(unlisted, nullptr) << "below the count, past the list: a slot naming no material";
    EXPECT_TRUE(unlisted->Vectors().empty());
    EXPECT_EQ(renderer.GetMaterialProperties(3, true), nullptr);
}

// Three reds tell the blocks apart: 0.25 is a copy of glass, 0.75 a copy of brass and 0.5 the
// block edited here. Each reading below therefore shows which block was handed out.
TEST_F(RendererMaterialsTest, AnotherMaterialInTheSlotDropsItsBlock) {
    auto* renderer = New<RendererComponent>();
    Material* glass = NewMaterial(0.25f, 0, 0, 1);
    Material* brass = NewMaterial(0.75f, 0, 0, 1);
    renderer->SetMaterial(0, glass);
    MaterialProperties* block = renderer->GetMaterialProperties(0, true);
    ASSERT_NE(block, nullptr);
    block->SetVectorComponent(colour, 0, 0.5f);

    // Setting the material that is already there must not throw away animated values.
    renderer->SetMaterial(0, glass);
    EXPECT_EQ(Red(renderer->GetMaterialProperties(0, false)), 0.5f) << "the same material keeps its block";

    renderer->SetMaterial(0, brass);
    EXPECT_EQ(renderer->GetMaterialProperties(0, false), nullptr);
    EXPECT_EQ(Red(renderer->GetMaterialProperties(0, true)), 0.75f) << "remade over the new defaults";

    renderer->SetMaterial(0, nullptr);
    EXPECT_EQ(renderer->GetMaterialProperties(0, false), nullptr);

    // A reference changed in the list itself: the block of the old material is not handed out.
    renderer->SetMaterial(0, glass);
    ASSERT_NE(renderer->GetMaterialProperties(0, true), nullptr);
    // This goes around SetMaterial, so nothing drops the block at the moment of the change.
    // GetMaterialProperties has to notice by itself that the block belongs to another material
    // than the slot now names.
    renderer->Materials()[0].Set(brass);
    EXPECT_EQ(renderer->GetMaterialProperties(0, false), nullptr);
    EXPECT_EQ(Red(renderer->GetMaterialProperties(0, true)), 0.75f);
}

TEST_F(RendererMaterialsTest, ShrinkingTheCountFreesTheBlocksOfTheDroppedSlots) {
    auto* renderer = New<RendererComponent>();
    Material* glass = NewMaterial(0.25f, 0, 0, 1);
    renderer->SetMaterialCount(3);
    // All three slots share one material, yet each has a block of its own. Marking each with 0.5
    // makes a surviving block distinguishable from a fresh copy, which reads 0.25.
    for (int32_t i = 0; i < 3; ++i) {
        renderer->SetMaterial(i, glass);
        ASSERT_NE(renderer->GetMaterialProperties(i, true), nullptr);
        renderer->GetMaterialProperties(i, true)->SetVectorComponent(colour, 0, 0.5f);
    }
    renderer->SetMaterialCount(1);
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(Red(renderer->GetMaterialProperties(0, false)), 0.5f) << "the kept slot keeps its block";
    // Slot 1 comes back with the same material as before, so a comparison of materials alone would
    // accept a leftover block. Only freeing it when the count shrank gives nullptr here.
    renderer->SetMaterialCount(3);
    renderer->SetMaterial(1, glass);
    EXPECT_EQ(renderer->GetMaterialProperties(1, false), nullptr) << "a dropped slot's block is gone";
    EXPECT_EQ(Red(renderer->GetMaterialProperties(1, true)), 0.25f);
    EXPECT_EQ(renderer->GetMaterial(2), nullptr) << "a slot grown again names no material";
}

TEST_F(RendererMaterialsTest, NegativeCountsAndSlotsAreRefusedWithAReport) {
    auto* renderer = New<RendererComponent>();
    renderer->SetMaterialCount(2);
    // Starts after the valid setup, so the two reports counted below come from the two negative
    // arguments.
    LogCapture capture;
    renderer->SetMaterialCount(-1);
    renderer->SetMaterial(-1, NewMaterial(1, 1, 1, 1));
    EXPECT_EQ(capture.Count(), 2u);
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    EXPECT_EQ(renderer->GetMaterial(-1), nullptr);
    // Growth depends on the index alone: slot 4 gives a count of 5 even though the material is
    // null.
    renderer->SetMaterial(4, nullptr);
    EXPECT_EQ(renderer->GetMaterialCount(), 5) << "a slot past the end grows the list";
}

// Adds a source renderer with three references, its native bytes and its type tree. The references
// are plain ids with no objects made for them, because these tests look only at how ids are stored
// and rewritten.
class RendererStoredMaterialsTest : public RendererMaterialsTest {
protected:
    void SetUp() override {
        // The middle slot is empty on purpose: a pass that skipped empty references would move the
        // last one up.
        source.Materials().push_back(ObjectRef::FromId(-60));
        source.Materials().push_back(ObjectRef());
        source.Materials().push_back(ObjectRef::FromId(-62));
        // Bytes and type tree come from the same VisitFields, so they describe the same fields in
        // the same order.
        bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
        tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    }
    static std::vector<ObjectId> IdsOf(const RendererComponent& renderer) {
        std::vector<ObjectId> ids;
        for (const ObjectRef& ref : renderer.Materials())
            ids.push_back(ref.GetId());
        return ids;
    }

    // Built directly and not through New, so the fixture's own destruction ends it and TearDown
    // does not.
    RendererComponent source{kMemCategoryGlobalNew, 0};
    Bytes bytes;
    TypeTree tree;
};

TEST_F(RendererStoredMaterialsTest, TheReferencesRoundTripInEveryReadPass) {
    // The same values written in the opposite byte order, for the two passes that have to swap.
    const Bytes other = OtherByteOrder(tree, bytes);
    // Reads data laid out as the stored tree says into the current layout, matching the two by
    // field name. Answers whether the pass got through without failing.
    const auto byName = [&](const TypeTree& stored, Bytes data, uint32_t flags, RendererComponent& target) {
        TolerantReadPass pass(stored, &tree, data.data(), static_cast<uint32_t>(data.size()), flags,
                              "renderer");
        target.VisitFields(pass);
        return !pass.Failed();
    };
    // Renaming the node leaves the bytes as they are but takes the name "materials" out of the
    // stored layout, so the reader finds no data for that field.
    TypeTree withoutMaterials = tree;
    for (uint32_t i = 0; i < withoutMaterials.NodeCount(); ++i) {
        if (withoutMaterials.Node(i).name == "materials")
            withoutMaterials.MutableNode(i).name = "notMaterials";
    }
    struct Case {
        const char* name;
        std::function<bool(RendererComponent&)> read;
        std::vector<ObjectId> expected;
    };
    // What a target should hold afterwards: the source's references if the data has them, or its
    // own earlier one if it does not.
    const std::vector<ObjectId> stored = {-60, 0, -62};
    const std::vector<ObjectId> kept = {-90};
    const Case cases[] = {
        {"native",
         [&](RendererComponent& r) {
             return ReadNativeWith(bytes, [&](NativeReadPass& p) { r.VisitFields(p); });
         },
         stored},
        {"swapped",
         [&](RendererComponent& r) {
             return ReadSwappedWith(other, [&](SwappedReadPass& p) { r.VisitFields(p); });
         },
         stored},
        {"tolerant", [&](RendererComponent& r) { return byName(tree, bytes, 0, r); }, stored},
        {"tolerant, other order",
         [&](RendererComponent& r) { return byName(tree, other, kTransferOtherByteOrder, r); }, stored},
        {"tolerant, data without materials",
         [&](RendererComponent& r) { return byName(withoutMaterials, bytes, 0, r); }, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RendererComponent target(kMemCategoryGlobalNew, 0);
        // The earlier entry tests two things. A read that finds data must replace the list and not
        // append to it, and a read without data must leave it as it was.
        target.Materials().push_back(ObjectRef::FromId(-90));
        ASSERT_TRUE(c.read(target));
        EXPECT_EQ(IdsOf(target), c.expected);
    }
}

TEST_F(RendererStoredMaterialsTest, AReadPastTheBytesKeepsTheReferences) {
    Bytes cut = bytes;
    // The material list is last in the stored form, so losing four bytes cuts into the final
    // reference. The first two are still complete, but the target must not end up with part of a
    // list.
    cut.resize(cut.size() - 4);
    RendererComponent target(kMemCategoryGlobalNew, 0);
    target.Materials().push_back(ObjectRef::FromId(-90));
    LogCapture capture;
    EXPECT_FALSE(ReadNativeWith(cut, [&](NativeReadPass& p) { target.VisitFields(p); }));
    EXPECT_GE(capture.Count(), 1u);
    EXPECT_EQ(IdsOf(target), (std::vector<ObjectId>{-90}));
}

TEST_F(RendererStoredMaterialsTest, TheRemapPassVisitsEveryMaterialReference) {
    struct Seen {
        std::vector<ObjectId> ids;
    } seen;
    // The function captures nothing and reaches the record through the argument pointer that the
    // pass hands back to it.
    const ObjectIdRemapper remap = [](ObjectId id, void* argument) {
        static_cast<Seen*>(argument)->ids.push_back(id);
        // Zero means no reference and has to stay zero. Other ids move by 100, so -60 becomes -160
        // and a rewritten id cannot be confused with an old one.
        return id == 0 ? 0 : id - 100;
    };
    ReferenceRemapPass pass(remap, &seen, true);
    source.VisitFields(pass);
    // Four ids for three slots: the leading 0 is the component's reference to its entity, which
    // this source does not have.
    EXPECT_EQ(seen.ids, (std::vector<ObjectId>{0, -60, 0, -62})) << "the entity, then the slots in order";
    EXPECT_EQ(IdsOf(source), (std::vector<ObjectId>{-160, 0, -162}));
}

} // namespace
