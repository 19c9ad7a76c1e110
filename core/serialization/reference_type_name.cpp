/*
 * Joins prefix, class name and suffix into one string, counting a null name as empty.
 */
#include "core/serialization/reference_type_name.h"

#include "core/serialization/field_type_names.h"

CoreString BuildReferenceTypeName(const char* className) {
    CoreString name(kReferenceTypePrefix);
    name += className != nullptr ? className : "";
    name += kReferenceTypeSuffix;
    return name;
}
