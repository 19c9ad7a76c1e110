/*
 * Builds one line of report text for an object. DescribeObject starts from the text of
 * DescribeReference and, for a DemoAsset, appends its fields, running both of its references
 * through DescribeReference again. Since references never go back through DescribeObject, the text
 * follows links one step only, and two assets that point at each other cannot cause endless
 * recursion.
 */
#include "app/object_printer.h"

#include "app/demo_asset.h"
#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"

CoreString DescribeReference(const BaseObject* object) {
    if (object == nullptr)
        return CoreString("null");
    CoreString text(FormatToString("#%d %s", object->GetId(), GetClassName(object).c_str()).c_str());
    const char* name = object->GetName();
    // An unnamed object ends after its class, so no empty pair of quotes is printed.
    if (name != nullptr && name[0] != '\0')
        text += FormatToString(" \"%s\"", name).c_str();
    return text;
}

CoreString DescribeObject(BaseObject* object) {
    CoreString text = DescribeReference(object);
    if (object == nullptr)
        return text;
    // The type id must match exactly before the cast; an object with another id keeps the plain
    // reference text.
    if (object->GetTypeId() == DemoAsset::kTypeId) {
        DemoAsset* asset = static_cast<DemoAsset*>(object);
        // A reference that resolves to no object prints as "null", because DescribeReference
        // accepts a null pointer.
        text +=
            FormatToString(": count %d, weight %.2f, next -> %s, source -> %s", asset->count,
                           static_cast<double>(asset->weight), DescribeReference(asset->next.Get()).c_str(),
                           DescribeReference(ObjectRef::Resolve(asset->source)).c_str())
                .c_str();
    }
    return text;
}
