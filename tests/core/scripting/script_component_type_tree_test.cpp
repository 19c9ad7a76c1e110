/*
 * Checks how the fields of a live script instance show up in the type tree generated for its
 * component, and that the tree written to files leaves them out. The fixture declares a Lamp
 * script class, and the tests compare the nodes from GenerateTypeTree with the memory of a Lamp
 * instance. WrittenTree runs the component's own VisitFields through a schema pass and gives the
 * tree to measure the generated one against.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "core/objects/class_registry.h"
#include "core/objects/generate_type_tree.h"
#include "core/scripting/script_component.h"
#include "services/script_runtime/script_object.h"
#include "services/serialization/serialization.h"
#include "tests/support/script_scene.h"

namespace {

// Lamp keeps glow, lit and a blink toggle in its 8 bytes and declares one field past them.
class ScriptComponentTypeTreeTest : public ScriptSceneTest {
protected:
    void SetUp() override {
        ScriptSceneTest::SetUp();
        lamp_ = DeclareScriptClass("Game", "Lamp", 8,
                                   {ScriptFloatField("glow", 0), ScriptBoolField("lit", 4),
                                    ScriptByteField("blink", 5, kFieldFlagAnimatableToggle),
                                    ScriptFloatField("beyond", 8)});
        ASSERT_TRUE(lamp_);
        entity_ = NewEntity("lamp");
    }

    // The tree the engine writes to files for this component.
    static TypeTree WrittenTree(ScriptComponent* component) {
        TypeTree tree;
        SchemaPass pass(tree, GetClassName(component).c_str());
        component->VisitFields(pass);
        EXPECT_TRUE(pass.Finish());
        return tree;
    }

    ScriptType lamp_;
    SceneEntity* entity_ = nullptr;
};

TEST_F(ScriptComponentTypeTreeTest, TheInstanceFieldsAppearWhereTheRunTimeKeepsThem) {
    ScriptComponent* component = AddScriptComponent(entity_, NewScriptCode("Game", "Lamp"));
    void* instance = component->GetInstance();
    ASSERT_NE(instance, nullptr);
    auto* data = static_cast<uint8_t*>(ScriptObjectInstanceData(instance));
    TypeTree tree;
    GenerateTypeTree(component, tree, 0);
    ASSERT_FALSE(tree.Empty());
    struct Case {
        const char* path;
        const char* typeName;
        const void* address; // null: outside the instance
    };
    // The addresses follow the offsets declared in SetUp: glow at 0, lit at 4, blink at 5. The
    // field beyond starts at 8, just past the 8 bytes of the class, so it must still get an
    // address, but not one inside the instance.
    const Case cases[] = {
        {"glow", kTypeNameFloat, data},
        {"lit", kTypeNameBool, data + 4},
        {"blink", kTypeNameByte, data + 5},
        {"beyond", kTypeNameFloat, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TypeNode* node = tree.FindNode(c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->typeName, c.typeName);
        EXPECT_EQ(node->byteOffset, -1) << "the values are the instance's, not the component's";
        ASSERT_NE(node->address, nullptr);
        // In the else branch the difference is cast to unsigned, so an address below data wraps to
        // a huge value and counts as outside too. Only offsets from 0 up to the instance size
        // fail.
        if (c.address != nullptr)
            EXPECT_EQ(node->address, c.address);
        else
            EXPECT_GE(static_cast<uintptr_t>(static_cast<uint8_t*>(node->address) - data),
                      static_cast<uintptr_t>(lamp_.GetInstanceSize()));
    }
    EXPECT_EQ(tree.FindNode("blink")->flags & kFieldFlagAnimatableToggle, kFieldFlagAnimatableToggle);
    // They sit in the component's own class-top field, after its stored field.
    const TypeNode* script = tree.FindNode("script");
    ASSERT_NE(script, nullptr);
    // Equal depth and a higher node address together place glow after script on the same level.
    EXPECT_EQ(tree.FindNode("glow")->depth, script->depth);
    EXPECT_LT(script, tree.FindNode("glow"));
}

TEST_F(ScriptComponentTypeTreeTest, TheWrittenTreeHasNoInstanceFields) {
    ScriptComponent* component = AddScriptComponent(entity_, NewScriptCode("Game", "Lamp"));
    ASSERT_TRUE(component->HasInstance());
    const TypeTree written = WrittenTree(component);
    EXPECT_EQ(written.FindNode("glow"), nullptr);
    EXPECT_EQ(written.FindNode("beyond"), nullptr);
    EXPECT_NE(written.FindNode("script"), nullptr);
    TypeTree generated;
    GenerateTypeTree(component, generated, 0);
    // Lamp declares four fields of one node each, so the generated tree is larger by exactly 4.
    // The field beyond is counted as well, although it lies outside the instance.
    EXPECT_EQ(generated.NodeCount(), written.NodeCount() + 4);
}

TEST_F(ScriptComponentTypeTreeTest, WithoutAnInstanceThereAreNoExtraNodes) {
    // Created without a script, so there is no instance to take fields from, and the two trees
    // have to be identical.
    auto* component = static_cast<ScriptComponent*>(NewObject(ScriptComponent::kTypeId));
    ASSERT_FALSE(component->HasInstance());
    TypeTree generated;
    GenerateTypeTree(component, generated, 0);
    ASSERT_FALSE(generated.Empty());
    EXPECT_EQ(generated.FindNode("glow"), nullptr);
    EXPECT_TRUE(TypeTree::Identical(generated, WrittenTree(component)));
}

} // namespace
