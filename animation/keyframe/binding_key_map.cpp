/*
 * Sets a dense_hash_map's reserved keys before sizing it, since empty buckets are filled with the
 * empty key.
 */
#include "animation/keyframe/binding_key_map.h"

void InitBindingKeyMap(BindingKeyMap& map) {
    map.set_empty_key(EmptyBindingKey());
    map.set_deleted_key(DeletedBindingKey());
    map.resize(kBindingKeyMapBuckets);
}
