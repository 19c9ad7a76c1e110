/*
 * Defines four classes for registry tests, two of which append a line to one shared log from their
 * callbacks, so a test can compare the order in which they ran.
 */
#include "tests/core/objects/test_classes.h"

std::vector<std::string>& CallbackLog() {
    // A function-local static is built on the first call, so the log exists however early a
    // callback runs.
    static std::vector<std::string> log;
    return log;
}

namespace {
// The number logged is the class's TypeId, 40 here and 5 for RegTestLow.
void BasePostInit() {
    CallbackLog().push_back("post-init 40");
}
void BaseCleanup() {
    CallbackLog().push_back("cleanup 40");
}
void LowPostInit() {
    CallbackLog().push_back("post-init 5");
}
void LowCleanup() {
    CallbackLog().push_back("cleanup 5");
}
} // namespace

LODESTAR_IMPLEMENT_CLASS(RegTestBase, "RegTestBase", kClassConcrete, &BasePostInit, &BaseCleanup)
LODESTAR_IMPLEMENT_CLASS(RegTestLow, "RegTestLow", kClassConcrete, &LowPostInit, &LowCleanup)
LODESTAR_IMPLEMENT_CLASS(RegTestAbstract, "RegTestAbstract", kClassAbstract, nullptr, nullptr)
LODESTAR_IMPLEMENT_CLASS(RegTestAsset, "RegTestAsset", kClassConcrete, nullptr, nullptr)

void InitTestClasses() {
    RegTestBase::InitRegTestBaseClass();
    RegTestLow::InitRegTestLowClass();
    RegTestAbstract::InitRegTestAbstractClass();
    RegTestAsset::InitRegTestAssetClass();
}
