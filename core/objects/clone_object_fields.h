#pragma once
// CloneObjectFields: gives an object the serialized fields of another object of the same class, by
// writing the source in this machine's byte order into memory and reading that back into the
// target. Used where an asset is duplicated under a new name (a clip player's renamed or cut clip).
//
// References are copied as the ids they hold (no mapping through the object store), so the copy
// names the very objects the source names. Owner back-references (a component's entity, an entity's
// component list) are left out in both directions: a copy that claimed the source's entity, or its
// components, would hold links that the other side does not return.
//
// The target is then told as after a load (PostLoad, mode 0), so that what it derives from its
// fields follows them: a clip's time range is computed afresh, a component joins or leaves its
// manager by its new enabled flag.
//
// Failure: a target of another class (exact TypeId) is refused with a report (mode 1) and left as
// it was. A stream that does not read back whole means the class's write and read members disagree:
// reported as an internal failure, without the PostLoad (the target may then hold part of the
// fields). Main thread, like every object edit.

class BaseObject;

// True when the target now holds the source's fields. A source given as its own target succeeds
// without work.
bool CloneObjectFields(BaseObject& source, BaseObject& target);
