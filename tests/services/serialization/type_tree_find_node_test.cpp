/*
 * Builds a small schema tree by hand and checks how nodes in it are found by dotted path. The tree
 * is recorded through paired begin and end calls on a pass, with each node given the address of
 * the value it describes, or null. The tests then look paths up, try paths that must find nothing,
 * and send a tree through a memory writer and reader to show that addresses are neither stored nor
 * compared. A lookup starts among the children of the class-top fields, so the name of a class top
 * is not part of a path.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "services/serialization/serialization.h"

namespace {

// Two class-top fields, as a derived class and its base visit them: the first holds weight, a
// record and a vector; the second repeats weight and nests a record two levels deep.
struct Lamp {
    float weight = 0.0f;
    struct {
        float a = 0.0f;
        float b = 0.0f;
    } inner;
    std::vector<float> list;
    float weight2 = 0.0f;
    float leaf = 0.0f;
};

// Records one complete four-byte float. The name and address are passed on as given, so a null
// address gives a node that can be found but has no address.
void Leaf(SchemaPass& pass, const char* name, const void* data) {
    pass.BeginField(name, "float", data, 0);
    pass.SetLeafByteSize(4);
    pass.EndField();
}

// Begin and end calls must nest exactly, and Finish comes after the last class top is closed. The
// tree holds addresses inside the caller's object, so they mean something only while that object
// lives.
TypeTree TreeOf(const Lamp& lamp) {
    TypeTree tree;
    SchemaPass pass(tree, "Lamp");
    pass.BeginField("Base", "First", &lamp, 0);
    Leaf(pass, "weight", &lamp.weight);
    pass.BeginField("inner", "Inner", &lamp.inner, 0);
    Leaf(pass, "a", &lamp.inner.a);
    Leaf(pass, "b", &lamp.inner.b);
    pass.EndField();
    pass.BeginField("list", "vector", &lamp.list, 0);
    // The array node gets the vector's own address, while its element is described once with null,
    // because it stands for the type of every element and not for one value.
    pass.BeginArray("Array", &lamp.list, 0);
    Leaf(pass, "data", nullptr);
    pass.EndArray();
    pass.EndField();
    pass.EndField();
    pass.BeginField("Base", "Second", &lamp, 0);
    Leaf(pass, "weight", &lamp.weight2);
    // Both records get null although the leaf inside has a real address: a node reports what it
    // was told and takes nothing from its parent or child.
    pass.BeginField("extra", "Extra", nullptr, 0);
    pass.BeginField("deep", "Deep", nullptr, 0);
    Leaf(pass, "leaf", &lamp.leaf);
    pass.EndField();
    pass.EndField();
    pass.EndField();
    EXPECT_TRUE(pass.Finish());
    return tree;
}

TEST(TypeTreeFindNode, PathsResolveBelowTheClassTopFields) {
    Lamp lamp;
    const TypeTree tree = TreeOf(lamp);
    struct Case {
        const char* path;
        const void* address; // where the schema pass was told the value is
    };
    const Case found[] = {
        {"weight", &lamp.weight}, // both class tops have it: the first answers
        {"inner", &lamp.inner},       {"inner.b", &lamp.inner.b},      {"list.Array", &lamp.list},
        {"list.Array.data", nullptr}, {"extra.deep.leaf", &lamp.leaf}, // only in the second class top
    };
    for (const Case& c : found) {
        SCOPED_TRACE(c.path);
        const TypeNode* node = tree.FindNode(c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->address, c.address);
        EXPECT_EQ(node->byteOffset, -1) << "offsets belong to trees generated for an object";
    }
    EXPECT_EQ(tree.FindNode("extra.deep")->typeName, "Deep");
}

TEST(TypeTreeFindNode, MissingAndMalformedPathsFindNothing) {
    const TypeTree tree = TreeOf(Lamp());
    // Covers null, empty segments at the start, middle and end, a step below a leaf, class-top
    // names, and tails of a real path: "deep.leaf" fails because the path has to begin at "extra".
    const char* missing[] = {nullptr,  "",          "missing",    "inner.c",  "inner.",
                             ".inner", "inner..b",  "weight.x",   "Base",     "Base.weight",
                             "leaf",   "deep.leaf", "extra.leaf", "inner.b.c"};
    for (const char* path : missing) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(tree.FindNode(path), nullptr);
    }
    EXPECT_EQ(TypeTree().FindNode("weight"), nullptr) << "an empty tree";
}

TEST(TypeTreeFindNode, AddressesNeitherStoreNorCompare) {
    Lamp first;
    Lamp second;
    const TypeTree a = TreeOf(first);
    const TypeTree b = TreeOf(second);
    // The two objects sit at different addresses, so this would fail if addresses took part in the
    // comparison.
    EXPECT_TRUE(TypeTree::Identical(a, b)) << "trees of two objects are one layout";
    BufferedWriter writerA;
    writerA.OpenMemory();
    a.Write(writerA);
    BufferedWriter writerB;
    writerB.OpenMemory();
    b.Write(writerB);
    std::vector<uint8_t> bytes = writerA.TakeData();
    EXPECT_EQ(bytes, writerB.TakeData()) << "the stored form carries no address";
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "tree");
    TypeTree back;
    ASSERT_TRUE(back.Read(reader, false));
    EXPECT_TRUE(TypeTree::Identical(a, back));
    for (uint32_t i = 0; i < back.NodeCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.Node(i).address, nullptr);
        EXPECT_EQ(back.Node(i).byteOffset, -1);
    }
}

} // namespace
