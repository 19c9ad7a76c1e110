#pragma once
// ClipAssetBase (TypeId 207): the abstract base of clip assets. It adds to NamedAsset the list of
// the objects that depend on the asset (controller assets, for instance), which hear about edits
// and destruction through the dependents-list message service.

#include <cstdint>

#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "services/dependents/dependents_list.h"
#include "services/intrusive_list/intrusive_list.h"

class ClipAssetBase : public NamedAsset {
    LODESTAR_DECLARE_CLASS(ClipAssetBase, NamedAsset, 207)

public:
    ClipAssetBase(MemCategory category, int32_t creationMode) : NamedAsset(category, creationMode) {}
    // Unlinks every dependent still linked.
    ~ClipAssetBase() override;

    IntrusiveList& Dependents() { return dependents_; }

private:
    IntrusiveList dependents_;
};
