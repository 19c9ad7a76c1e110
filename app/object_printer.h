#pragma once
// One-line descriptions of loaded objects for the program's report: class, object id, name and
// the class's fields, with references shown as the objects they resolve to.

#include "core/memory/category_stl_allocator.h"

class BaseObject;

// "#<id> <class> \"<name>\"", or "null".
CoreString DescribeReference(const BaseObject* object);
// The reference followed by the class's fields.
CoreString DescribeObject(BaseObject* object);
