// Binding keys: the hash against values worked by hand, the equality's order of tests, and the
// key map's reserved keys.

#include <string>

#include <gtest/gtest.h>

#include "animation/keyframe/binding_key.h"
#include "animation/keyframe/binding_key_map.h"

namespace {

TEST(BindingKeyTest, HashIsTheTwoElfHashesAndTheClassRaisedToTwo) {
    const struct {
        const char* name;
        const char* path;
        const char* attribute;
        TypeId classId;
        uint32_t hash;
    } cases[] = {
        // 'a' = 0x61, 'b' = 0x62: 0x61 ^ 0x62 ^ 4.
        {"one letter each", "a", "b", 4, 0x07u},
        // "ab" = 0x61 << 4 + 0x62 = 0x672; ^ 'c' = 0x611; ^ 0x100.
        {"two letters", "ab", "c", 0x100, 0x711u},
        // "abcdefg" reaches 0x6789ABC7 at its last letter: the top four bits (6) are XORed into
        // bits 4 to 7 (0xC7 ^ 0x60 = 0xA7) and cleared.
        {"top bits folded", "abcdefg", "", 0, 0x0789ABA7u},
        {"everything empty", "", "", 0, 2u},
        {"the same text twice and class 1", "arm", "arm", 1, 2u},
        {"negative class", "", "", -1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BindingKeyHash(c.path, c.attribute, c.classId), c.hash);
    }
}

TEST(BindingKeyTest, CachedHashIsComputedOnceAndTrustedAfterwards) {
    uint32_t cached = kBindingHashNotComputed;
    EXPECT_EQ(CachedBindingHash(cached, "a", "b", 4), 0x07u);
    EXPECT_EQ(cached, 0x07u);
    cached = 1234;
    EXPECT_EQ(CachedBindingHash(cached, "a", "b", 4), 1234u);
}

TEST(BindingKeyTest, KeysAreEqualOnlyWhenEveryPartIs) {
    // Texts in buffers of their own: equality reads the bytes, not the pointers.
    const std::string path = "arm/hand";
    const std::string attribute = "level";
    const int script = 0;
    const BaseObject* scriptObject = reinterpret_cast<const BaseObject*>(&script);
    const uint32_t hash = BindingKeyHash("arm/hand", "level", 66);
    const BindingKey key{path.c_str(), 66, attribute.c_str(), scriptObject, hash};
    EXPECT_EQ(key, (BindingKey{"arm/hand", 66, "level", scriptObject, hash}));

    const struct {
        const char* name;
        BindingKey other;
    } cases[] = {
        {"hash", {"arm/hand", 66, "level", scriptObject, hash + 1}},
        {"class", {"arm/hand", 67, "level", scriptObject, hash}},
        {"path", {"arm/hanD", 66, "level", scriptObject, hash}},
        {"attribute", {"arm/hand", 66, "level ", scriptObject, hash}},
        {"script", {"arm/hand", 66, "level", nullptr, hash}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(key, c.other);
    }
}

TEST(BindingKeyTest, MapTellsReservedKeysFromRealOnesByHash) {
    BindingKeyMap map;
    InitBindingKeyMap(map);
    EXPECT_GE(map.bucket_count(), kBindingKeyMapBuckets);
    // A real key made of the reserved keys' texts and class still has a hash of 2 or more.
    const BindingKey lookalike{"", -1, "", nullptr, BindingKeyHash("", "", -1)};
    EXPECT_TRUE(map.insert(std::make_pair(lookalike, 7u)).second);
    const BindingKey other{"arm", 4, kBindingRotationAttribute, nullptr,
                           BindingKeyHash("arm", kBindingRotationAttribute, 4)};
    EXPECT_TRUE(map.insert(std::make_pair(other, 8u)).second);
    EXPECT_FALSE(map.insert(std::make_pair(other, 9u)).second);
    map.erase(other);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(lookalike)->second, 7u);
    EXPECT_EQ(map.find(other), map.end());
}

} // namespace
