/*
 * Hashes and compares binding keys and builds the map's two reserved ones. Equality includes the
 * hash, so a key must have its hash filled in before it is compared or looked up.
 */
#include "animation/keyframe/binding_key.h"

#include <cstring>

#include "services/strings/elf_hash.h"

uint32_t BindingKeyHash(const char* path, const char* attribute, TypeId classId) {
    const uint32_t hash = ElfHash(path) ^ ElfHash(attribute) ^ static_cast<uint32_t>(classId);
    return hash < kBindingHashLowest ? kBindingHashLowest : hash;
}

uint32_t CachedBindingHash(uint32_t& cached, const char* path, const char* attribute, TypeId classId) {
    // A computed hash is at least 2, so 0 can only mean not computed. An entry whose path,
    // attribute or class changes needs its cache set back to 0.
    if (cached == kBindingHashNotComputed)
        cached = BindingKeyHash(path, attribute, classId);
    return cached;
}

bool operator==(const BindingKey& a, const BindingKey& b) {
    return a.hash == b.hash && a.classId == b.classId && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.attribute, b.attribute) == 0 && a.script == b.script;
}

BindingKey EmptyBindingKey() {
    return BindingKey{"", -1, "", nullptr, kBindingHashEmpty};
}

BindingKey DeletedBindingKey() {
    return BindingKey{"", -1, "", nullptr, kBindingHashDeleted};
}
