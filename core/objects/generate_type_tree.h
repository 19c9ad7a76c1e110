#pragma once
// The type tree of one live object: its class's schema pass run over the object, with every node
// knowing where its value is (TypeNode::address) and, for values inside the object itself, its
// byte offset there (TypeNode::byteOffset; -1 for container elements and other outside data).
// Animation finds the fields it drives through these trees.

#include <cstdint>

#include "services/serialization/type_tree.h"

class BaseObject;

// Replaces the tree's contents; an object whose schema does not pair up leaves the tree empty.
void GenerateTypeTree(BaseObject* object, TypeTree& tree, uint32_t transferFlags);
