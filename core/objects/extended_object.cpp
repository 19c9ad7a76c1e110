/*
 * Supplies ExtendedObject's class registration, marked concrete, and nothing more.
 */
#include "core/objects/extended_object.h"

LODESTAR_IMPLEMENT_CLASS_AT(ExtendedObject, "ExtendedObject", kClassConcrete, nullptr, nullptr,
                            "extended_object.h", 50)
