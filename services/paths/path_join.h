#pragma once
// Joining and taking apart UTF-8 paths that use '/' as separator.

#include "core/memory/category_stl_allocator.h"

// base + '/' + name, with exactly one separator between them. An empty base gives the name, an
// empty name gives the base; a name that is itself absolute ('/' or '\\' first, or a drive
// letter) replaces the base.
CoreString PathJoin(const CoreString& base, const CoreString& name);

// The text after the last '.' of the last path element, or "" when it has none. A leading '.'
// of an element (a hidden-style name) does not start an extension.
CoreString PathExtension(const CoreString& path);

// The process-wide root that relative engine paths are reported against; set together with the
// file layer's base directory.
void SetPathServiceRoot(const CoreString& root);
const CoreString& GetPathServiceRoot();
