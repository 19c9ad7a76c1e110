#pragma once
// VisitTolerantField: the steps of one named field of the tolerant pass, written once for every
// class and record that reads its stored form by name:
//
//   BeginField(name, typeName, &converter)
//   0   the field is missing: the target keeps its value, EndField is not called
//   > 0 stored with this type name: readInPlace() reads it (a scalar read, or the child fields by
//       name for a record, or the array protocol for a container)
//   < 0 stored with another type name: converter(target, pass) when one was set or registered for
//       the two type names, else readUnconverted() when given, else the field is passed over
//   EndField() whenever the field was there
//
// The answer is whether the field was stored. A null target asks for no converter: the stored
// field of another type is passed over (or given to readUnconverted), as for containers whose
// converter could not know the target's shape.
//
//   void Spot::VisitFields(TolerantReadPass& pass) {
//       VisitTolerantField(pass, "count", "int", &count, [&] { pass.ReadInt32(count); });
//       VisitTolerantField(pass, "inner", "Inner", &inner, [&] {
//           VisitTolerantField(pass, "a", "int", &inner.a, [&] { pass.ReadInt32(inner.a); });
//       });
//       VisitTolerantField(
//           pass, "level", "uint16", &level, [&] { pass.ReadInt16(level); },
//           [&] {   // stored as another integer and no converter: narrowed
//               int64_t v;
//               if (pass.ReadStoredInteger(v)) level = static_cast<uint16_t>(v);
//           });
//   }
//
// Main thread of the pass only, as the pass itself.

#include "services/serialization/tolerant_read_pass.h"

template <class ReadInPlace, class ReadUnconverted>
TOLERANT_READ_INLINE bool VisitTolerantField(TolerantReadPass& pass, const char* name, const char* typeName,
                                             void* target, ReadInPlace&& readInPlace,
                                             ReadUnconverted&& readUnconverted) {
    TolerantConverter converter = nullptr;
    const int r = pass.BeginField(name, typeName, target != nullptr ? &converter : nullptr);
    if (r == 0)
        return false;
    if (r > 0)
        readInPlace();
    else if (converter != nullptr)
        converter(target, pass);
    else
        readUnconverted();
    pass.EndField();
    return true;
}

template <class ReadInPlace>
TOLERANT_READ_INLINE bool VisitTolerantField(TolerantReadPass& pass, const char* name, const char* typeName,
                                             void* target, ReadInPlace&& readInPlace) {
    return VisitTolerantField(pass, name, typeName, target, readInPlace, [] {});
}
