#pragma once
// Lists of stored records (a clip's curve entries and events, a material's properties) in the six
// passes. A record type provides one VisitFields member per pass that visits its own fields (in
// the schema and tolerant passes inside the element field the list opens for it), and a constant
// kMinStoredSize: the fewest bytes one stored record takes, which bounds a stored count by the
// bytes that are there before the list is resized.
//
// Binary reads resize the list to the stored count (records up to the count are kept and read over,
// surplus records destroyed, new ones default-constructed) and read every record in place. A list
// announced as stored out of line cannot be: the announcement (count, offset) is consumed and the
// list stays as it was.

#include <cstdint>
#include <vector>

#include "core/serialization/field_type_names.h"
#include "services/serialization/serialization.h"

template <class Record, class Alloc>
void VisitRecordList(SchemaPass& pass, const char* name, const char* elementType,
                     std::vector<Record, Alloc>& list, uint32_t flags) {
    pass.BeginField(name, kTypeNameVector, &list, flags);
    pass.BeginArray(kContainerName, &list, flags);
    Record element;
    pass.BeginField(kElementName, elementType, &element, 0);
    element.VisitFields(pass);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
}

template <class Pass, class Record, class Alloc>
void ReadRecordListBinary(Pass& pass, std::vector<Record, Alloc>& list) {
    if (pass.OutOfLine()) {
        pass.SetOutOfLine(false);
        uint32_t count = 0;
        uint32_t offset = 0;
        pass.Read(count);
        pass.Read(offset);
        return;
    }
    uint32_t count = 0;
    if (!pass.ReadArrayCount(count, Record::kMinStoredSize)) {
        return;
    }
    list.resize(count);
    for (Record& record : list) {
        if (pass.Failed()) {
            break;
        }
        record.VisitFields(pass);
    }
}

template <class Record, class Alloc>
void VisitRecordList(NativeReadPass& pass, const char*, const char*, std::vector<Record, Alloc>& list,
                     uint32_t) {
    ReadRecordListBinary(pass, list);
}

template <class Record, class Alloc>
void VisitRecordList(SwappedReadPass& pass, const char*, const char*, std::vector<Record, Alloc>& list,
                     uint32_t) {
    ReadRecordListBinary(pass, list);
}

template <class Record, class Alloc>
void VisitRecordList(NativeWritePass& pass, const char*, const char*, std::vector<Record, Alloc>& list,
                     uint32_t) {
    pass.Write(static_cast<uint32_t>(list.size()));
    for (Record& record : list) {
        record.VisitFields(pass);
    }
}

template <class Record, class Alloc>
void VisitRecordList(TolerantReadPass& pass, const char* name, const char* elementType,
                     std::vector<Record, Alloc>& list, uint32_t) {
    VisitTolerantField(pass, name, kTypeNameVector, &list, [&] {
        uint32_t count = 0;
        if (!pass.BeginArray(kContainerName, &count)) {
            return;
        }
        // The stored array has been measured against the stored bytes: the count is real.
        list.resize(count);
        if (count != 0) {
            const int probe = pass.BeginField(kElementName, elementType, nullptr);
            if (probe != 0) {
                pass.EndField();
            }
            for (Record& record : list) {
                VisitTolerantField(pass, kElementName, elementType, &record,
                                   [&] { record.VisitFields(pass); });
            }
        }
        pass.EndArray();
    });
}

// Lists whose records hold references: every record is visited inside the list's bracket.
template <class Record, class Alloc>
void VisitRecordList(ReferenceRemapPass& pass, const char*, const char*, std::vector<Record, Alloc>& list,
                     uint32_t flags) {
    pass.BeginField(flags);
    for (Record& record : list) {
        record.VisitFields(pass);
    }
    pass.EndField();
}
