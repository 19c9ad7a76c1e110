#pragma once
// A vector of typed object references (bare ObjectIds, 0 = none) in the six passes, stored as a
// uint32 count followed by one stored reference per element. The schema and tolerant passes name it
// as a vector whose element field has the given reference type (ReferenceTypeNameOf<T>()).
//
// Reads check the count against the stream before the vector is resized; an array announced as
// out of line leaves the vector as it was. A tolerant read of data without the field leaves it too.

#include <cstdint>
#include <vector>

#include "core/serialization/field_type_names.h"
#include "services/serialization/serialization.h"

inline void VisitObjectRefVector(SchemaPass& pass, const char* name, const char* referenceTypeName,
                                 std::vector<ObjectId>& ids) {
    pass.VisitObjectRefVector(name, referenceTypeName, ids, {kTypeNameVector, kContainerName, kElementName});
}

inline void VisitObjectRefVector(NativeReadPass& pass, const char*, const char*, std::vector<ObjectId>& ids) {
    pass.VisitObjectRefVector(ids, 0);
}

inline void VisitObjectRefVector(SwappedReadPass& pass, const char*, const char*,
                                 std::vector<ObjectId>& ids) {
    pass.VisitObjectRefVector(ids, 0);
}

inline void VisitObjectRefVector(NativeWritePass& pass, const char*, const char*,
                                 std::vector<ObjectId>& ids) {
    pass.Write(static_cast<uint32_t>(ids.size()));
    for (ObjectId id : ids) {
        pass.WriteObjectRef(id);
    }
}

inline void VisitObjectRefVector(TolerantReadPass& pass, const char* name, const char* referenceTypeName,
                                 std::vector<ObjectId>& ids) {
    // A null target: a vector stored as another type is passed over, no converter asked for.
    VisitTolerantField(pass, name, kTypeNameVector, nullptr, [&] {
        uint32_t count = 0;
        if (!pass.BeginArray(kContainerName, &count)) {
            return;
        }
        ids.assign(count, 0);
        if (count != 0) {
            // The probe tells whether the elements share one stored layout; a reference reads its
            // two integers by name either way, element after element.
            const int probe = pass.BeginField(kElementName, referenceTypeName, nullptr);
            if (probe != 0) {
                pass.EndField();
            }
            for (ObjectId& id : ids) {
                pass.VisitObjectRefTyped(kElementName, referenceTypeName, id);
            }
        }
        pass.EndArray();
    });
}

inline void VisitObjectRefVector(ReferenceRemapPass& pass, const char*, const char*,
                                 std::vector<ObjectId>& ids) {
    pass.VisitObjectRefVector(ids);
}
