/*
 * Registers the abstract clip asset class as "Motion" and unlinks dependents on destruction.
 */
#include "animation/keyframe/clip_asset_base.h"

LODESTAR_IMPLEMENT_CLASS(ClipAssetBase, "Motion", kClassAbstract, nullptr, nullptr)

ClipAssetBase::~ClipAssetBase() {
    dependents_.Clear();
}
