#pragma once
// Small registered classes for the registry tests. TypeIds are above the engine's own and below 221,
// except RegTestLow, which is lower than its base on purpose.

#include <string>
#include <vector>

#include "core/objects/class_registration.h"
#include "core/objects/extended_object.h"
#include "core/objects/named_asset.h"

// Names of the callbacks run, in order.
std::vector<std::string>& CallbackLog();

class RegTestBase : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(RegTestBase, ExtendedObject, 40)

public:
    RegTestBase(MemCategory category, int32_t mode) : ExtendedObject(category, mode) {}
};

class RegTestLow : public RegTestBase {
    LODESTAR_DECLARE_CLASS(RegTestLow, RegTestBase, 5)

public:
    RegTestLow(MemCategory category, int32_t mode) : RegTestBase(category, mode) {}
};

class RegTestAbstract : public RegTestBase {
    LODESTAR_DECLARE_CLASS(RegTestAbstract, RegTestBase, 41)

public:
    RegTestAbstract(MemCategory category, int32_t mode) : RegTestBase(category, mode) {}
};

class RegTestAsset : public NamedAsset {
    LODESTAR_DECLARE_CLASS(RegTestAsset, NamedAsset, 42)

public:
    RegTestAsset(MemCategory category, int32_t mode) : NamedAsset(category, mode) {}
};

// Records every class of this file's callbacks; no registration happens yet.
void InitTestClasses();
