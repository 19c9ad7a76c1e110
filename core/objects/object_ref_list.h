#pragma once
// Resolving an ObjectRef that lives in a growable list: an entity's component entries, a
// transform's children. Resolving may load the object, and the load-time repair of what is loaded
// can add to that same list, which moves its storage, or take entries out of it. A reference into
// the list must therefore not be held across the resolution, and ObjectRef::Get, which writes its
// answer back through itself when the load returns, must not be called on it in place.
//
//   BaseObject* object = ResolveListEntry(list, i, [](const Entry& e) -> const ObjectRef& { ... });
//   // list[i] may now be another entry, or past the end: find yours again before using it
//
// ResolveListEntry resolves a copy of the entry's word and then stores the answer where the entry
// is afterwards: at the same index when it still holds the word, else at the first entry that
// does; when none does, the entry went away and nothing is stored. Main thread, as every
// resolution.

#include <cstddef>
#include <cstdint>

#include "core/objects/object_ref.h"

// The index of the first entry whose reference holds word, looking at hint first; list.size() when
// none does. Nothing is resolved.
template <class List, class RefOf>
size_t FindListEntryByWord(const List& list, uintptr_t word, size_t hint, RefOf refOf) {
    if (hint < list.size() && refOf(list[hint]).Word() == word)
        return hint;
    for (size_t i = 0; i < list.size(); ++i) {
        if (refOf(list[i]).Word() == word)
            return i;
    }
    return list.size();
}

// The object entry index names, resolved without holding on to the entry (null past the end).
template <class List, class RefOf> BaseObject* ResolveListEntry(const List& list, size_t index, RefOf refOf) {
    if (index >= list.size())
        return nullptr;
    const uintptr_t word = refOf(list[index]).Word();
    ObjectRef copy;
    copy.SetWord(word);
    if (copy.IsResolved())
        return copy.Get();
    BaseObject* object = copy.Get(); // may load: the list may differ from here on
    const size_t at = FindListEntryByWord(list, word, index, refOf);
    if (at < list.size())
        refOf(list[at]).StoreResolution(object);
    return object;
}

// The same for lists of ObjectRefs.
inline const ObjectRef& ListEntryRef(const ObjectRef& ref) {
    return ref;
}
template <class List> size_t FindListEntryByWord(const List& list, uintptr_t word, size_t hint) {
    return FindListEntryByWord(list, word, hint, &ListEntryRef);
}
template <class List> BaseObject* ResolveListEntry(const List& list, size_t index) {
    return ResolveListEntry(list, index, &ListEntryRef);
}
