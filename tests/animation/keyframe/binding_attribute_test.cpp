// Attribute resolution: the material grammar, the transform attributes, and the fields found in
// type trees (which types bind, and where).

#include <string>

#include <gtest/gtest.h>

#include "animation/keyframe/binding_attribute.h"
#include "animation/keyframe/binding_key.h"
#include "animation/keyframe/bound_curve_record.h"
#include "animation/keyframe/type_tree_cache.h"
#include "core/entities/transform_component.h"
#include "core/serialization/field_type_names.h"
#include "services/property_names/property_name_table.h"
#include "services/serialization/transfer_flags.h"
#include "services/serialization/type_tree.h"
#include "tests/animation/keyframe/binding_test_support.h"

namespace {

// Each row holds an attribute text and the parts it must resolve to. The material index comes back
// in the target, while kind, component and name id are packed into one integer that the
// MaterialKey functions take apart. For example "[2]._Detail.ox" gives target 2, a texture
// transform, component 2 and the name "_Detail".
TEST(MaterialAttributeTest, GrammarGivesIndexKindComponentAndName) {
    const struct {
        const char* attribute;
        int32_t index;
        int32_t kind;
        // For a vector, 0 to 3 stand for x, y, z, w or r, g, b, a. For a texture transform, 0 and
        // 1 are the scale's x and y, 2 and 3 the offset's.
        int32_t component;
        const char* name;
    } cases[] = {
        {"_Glow", 0, kBindingMaterialFloat, 0, "_Glow"},
        {"_Color.x", 0, kBindingMaterialVector, 0, "_Color"},
        {"_Color.r", 0, kBindingMaterialVector, 0, "_Color"},
        {"_Color.g", 0, kBindingMaterialVector, 1, "_Color"},
        {"_Color.y", 0, kBindingMaterialVector, 1, "_Color"},
        {"_Color.b", 0, kBindingMaterialVector, 2, "_Color"},
        {"_Color.z", 0, kBindingMaterialVector, 2, "_Color"},
        {"_Color.a", 0, kBindingMaterialVector, 3, "_Color"},
        {"_Color.w", 0, kBindingMaterialVector, 3, "_Color"},
        // Only the first letter of the suffix counts for components.
        {"_Color.alpha", 0, kBindingMaterialVector, 3, "_Color"},
        {"[1]._Tint.a", 1, kBindingMaterialVector, 3, "_Tint"},
        {"[12]._Glow", 12, kBindingMaterialFloat, 0, "_Glow"},
        // The index is read up to the first character that is no digit.
        {"[3x]._Glow", 3, kBindingMaterialFloat, 0, "_Glow"},
        {"_Rim.range", 0, kBindingMaterialSuffixedFloat, 0, "_Rim"},
        {"_MainTex.sy", 0, kBindingMaterialTextureTransform, 1, "_MainTex"},
        {"_MainTex.scale.x", 0, kBindingMaterialTextureTransform, 0, "_MainTex"},
        {"_MainTex.scale.y", 0, kBindingMaterialTextureTransform, 1, "_MainTex"},
        {"_MainTex.offset.x", 0, kBindingMaterialTextureTransform, 2, "_MainTex"},
        {"_MainTex.offset.y", 0, kBindingMaterialTextureTransform, 3, "_MainTex"},
        {"[2]._Detail.ox", 2, kBindingMaterialTextureTransform, 2, "_Detail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // No row expects index 99, so a target the call leaves unwritten fails below, even in the
        // rows that expect 0.
        uintptr_t target = 99;
        int32_t kind = 0;
        // A refused text ends the whole test here, because the packed kind has no parts worth
        // comparing after a failure.
        ASSERT_TRUE(ResolveMaterialAttribute(c.attribute, target, kind));
        EXPECT_EQ(target, static_cast<uintptr_t>(c.index));
        EXPECT_EQ(MaterialKeyKind(kind), c.kind);
        EXPECT_EQ(MaterialKeyComponent(kind), c.component);
        EXPECT_EQ(MaterialKeyNameId(kind), FindPropertyName(c.name));
        // The text is compared as well as the id: if neither lookup found the name, two equal "not
        // found" ids would agree without proving anything.
        EXPECT_STREQ(PropertyNameText(MaterialKeyNameId(kind)), c.name);
    }
}

TEST(MaterialAttributeTest, TextsOutsideTheGrammarDoNotBind) {
    const char* cases[] = {
        "_Color.q",      // a suffix letter with no meaning
        "_Color.1",      // nor a digit
        "_Color.",       // nothing after the '.'
        "[1]_Color",     // an index prefix without its '.'
        "[-1]._Color.a", // no material lies before the first
        "[-7]._Glow",
    };
    for (const char* attribute : cases) {
        SCOPED_TRACE(attribute);
        // Both outputs start non-zero, so the zeros expected below show that a refused text clears
        // them and does not leave the caller's old values in place.
        uintptr_t target = 99;
        int32_t kind = 5;
        EXPECT_FALSE(ResolveMaterialAttribute(attribute, target, kind));
        EXPECT_EQ(target, 0u);
        EXPECT_EQ(kind, 0);
    }
}

// A byte counts as a boolean only with the toggle flag, while the same flag does not make an int
// bind. A vector node has no kind of its own; its components are reached by a longer attribute
// such as "offset.y".
TEST(BindingNodeTest, KindOfNodeByTypeNameAndToggleFlag) {
    const struct {
        const char* name;
        const char* typeName;
        uint32_t flags;
        int32_t kind;
    } cases[] = {
        {"float", kTypeNameFloat, 0, kBindingFloat},
        {"bool", kTypeNameBool, 0, kBindingBoolean},
        {"toggle byte", kTypeNameByte, kFieldFlagAnimatableToggle, kBindingBoolean},
        {"plain byte", kTypeNameByte, 0, kBindingNone},
        {"int", kTypeNameIntA, kFieldFlagAnimatableToggle, kBindingNone},
        {"vector", kTypeNameVector3, 0, kBindingNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeNode node;
        node.typeName = c.typeName;
        node.flags = c.flags;
        EXPECT_EQ(BindingKindOfNode(node), c.kind);
    }
}

// Resolves attributes against live objects of the binding scene and keeps the two outputs in
// members, so a test can compare them after each call.
class FieldAttributeTest : public BindingTest {
protected:
    bool Resolve(TypeId classId, BaseObject& object, const char* attribute) {
        // Both outputs are overwritten before each call, so the result of the previous row can't
        // pass for a fresh one, and a refusal has to write its zeros itself.
        target_ = 99;
        kind_ = 99;
        // The shared cache is used on purpose of the later checks: a tree kept for a class by one
        // call can serve the next object of that class.
        return ResolveBindingAttribute(TypeTreeCache::Instance(), classId, object, attribute, target_, kind_);
    }

    uintptr_t target_ = 0;
    int32_t kind_ = 0;
};

TEST_F(FieldAttributeTest, TransformAttributesBindItsLocalValues) {
    TransformComponent* transform = entity_->GetTransform();
    const struct {
        const char* attribute;
        int32_t kind;
        // The address of the first float of the value inside this very transform. The resolver
        // answers it as an integer, hence the cast in the comparison.
        const float* target;
    } cases[] = {
        {kBindingRotationAttribute, kBindingRotation, transform->LocalRotationData()},
        {kBindingPositionAttribute, kBindingPosition, transform->LocalPositionData()},
        {kBindingScaleAttribute, kBindingScale, transform->LocalScaleData()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        ASSERT_TRUE(Resolve(TransformComponent::kTypeId, *transform, c.attribute));
        EXPECT_EQ(kind_, c.kind);
        EXPECT_EQ(target_, reinterpret_cast<uintptr_t>(c.target));
    }
    // The older names are the clip's to translate, not the binding's.
    EXPECT_FALSE(Resolve(TransformComponent::kTypeId, *transform, kRotationPropertyNames[0]));
    EXPECT_EQ(target_, 0u);
    EXPECT_EQ(kind_, 0);
}

// Runs the same table over two probes of one class. The flag given in FieldsProbe::VisitFields is
// what separates "toggle", which binds, from "plain", which is a byte as well but does not.
TEST_F(FieldAttributeTest, FieldsBindByTypeAtTheirPlaceInEachObject) {
    FieldsProbe* first = AddProbe(entity_);
    // The second probe lies at another address, so a resolver that remembered the first probe's
    // field addresses, and not their places within the object, would fail on it.
    FieldsProbe* second = AddProbe(NewNode("other", nullptr));
    using Place = const void* (*)(const FieldsProbe&);
    // A field that does not bind has no address; null becomes target 0, which is what a refusal
    // leaves, so bound and refused rows share the same three checks.
    const Place none = [](const FieldsProbe&) -> const void* { return nullptr; };
    const struct {
        const char* attribute;
        int32_t kind; // 0: does not bind
        // A function and not an address, because the expected place depends on the probe at hand.
        // Lambdas without captures convert to this plain pointer type.
        Place place;
    } cases[] = {
        {"level", kBindingFloat, [](const FieldsProbe& p) -> const void* { return &p.level; }},
        {"lit", kBindingBoolean, [](const FieldsProbe& p) -> const void* { return &p.lit; }},
        {"toggle", kBindingBoolean, [](const FieldsProbe& p) -> const void* { return &p.toggle; }},
        {"offset.y", kBindingFloat, [](const FieldsProbe& p) -> const void* { return &p.offset.y; }},
        {"plain", 0, none},
        {"count", 0, none},
        {"offset", 0, none},
        {"missing", 0, none},
    };
    // The second object is bound from the tree the first one's binding kept.
    for (FieldsProbe* probe : {first, second}) {
        for (const auto& c : cases) {
            // The trace names the probe too, since a failure on the second one alone points at the
            // reuse of the kept tree.
            SCOPED_TRACE(std::string(c.attribute) + (probe == first ? " (first)" : " (second)"));
            const bool bound = Resolve(FieldsProbe::kTypeId, *probe, c.attribute);
            EXPECT_EQ(bound, c.kind != 0);
            EXPECT_EQ(kind_, c.kind);
            EXPECT_EQ(target_, reinterpret_cast<uintptr_t>(c.place(*probe)));
        }
    }
    // The cache is asked by class id, not by object: one tree stands for both probes.
    EXPECT_TRUE(TypeTreeCache::Instance().Holds(FieldsProbe::kTypeId));
}

} // namespace
