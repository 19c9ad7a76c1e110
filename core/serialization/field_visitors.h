#pragma once
// Shared field visitors: how every class visits the value types many classes hold, in each of the
// six serialization passes. All classes agree through them on names, type names, wrapping, arrays,
// alignment and the stored form of references.
//
// A visitor has one overload per pass, taking (pass, field name, value[, flags]). Record visitors
// (VisitVector3, VisitFloat4, VisitTransformTRS) visit the record's members inside a field the
// caller has opened; the others open their own field in the schema and tolerant passes. Binary
// passes ignore names and flags.
//
// Alignment: VisitString aligns by itself in the schema pass; in the binary passes the caller
// aligns after the string (as after every run of 1-byte fields).

#include <cstdint>

#include "core/math/center_extent_bounds.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"
#include "core/math/vector3.h"
#include "core/serialization/field_type_names.h"
#include "services/serialization/serialization.h"
#include "services/serialization/tolerant_field.h"

// ---------------------------------------------------------------------------------------------
// Scalars.

// A schema leaf: the field, its leaf byte size (4, 2 or 1), the end.
inline void VisitSchemaLeaf(SchemaPass& pass, const char* name, const char* typeName, const void* data,
                            int32_t byteSize, uint32_t flags = 0) {
    pass.BeginField(name, typeName, data, flags);
    pass.SetLeafByteSize(byteSize);
    pass.EndField();
}

// One named 32-bit field of the tolerant pass: read in place when stored with this type, through
// the converter when stored with another, left unchanged when missing.
template <class T>
void VisitTolerantScalar32(TolerantReadPass& pass, const char* name, const char* typeName, T& value) {
    static_assert(sizeof(T) == 4, "a 32-bit field");
    VisitTolerantField(pass, name, typeName, &value,
                       [&] { pass.ReadInt32(reinterpret_cast<int32_t&>(value)); });
}

inline void VisitIntFieldA(TolerantReadPass& pass, const char* name, int32_t& value) {
    VisitTolerantScalar32(pass, name, kTypeNameIntA, value);
}
inline void VisitIntFieldB(TolerantReadPass& pass, const char* name, int32_t& value) {
    VisitTolerantScalar32(pass, name, TypeNameIntB(), value);
}
inline void VisitIntFieldC(TolerantReadPass& pass, const char* name, uint32_t& value) {
    VisitTolerantScalar32(pass, name, kTypeNameIntC, value);
}
inline void VisitFloatField(TolerantReadPass& pass, const char* name, float& value) {
    VisitTolerantField(pass, name, kTypeNameFloat, &value, [&] { pass.ReadFloat(value); });
}

// ---------------------------------------------------------------------------------------------
// Strings: a 32-bit character count, then the characters.

template <class String>
void VisitString(SchemaPass& pass, const char* name, const String& value, uint32_t flags = 0) {
    pass.BeginField(name, kTypeNameString, &value, flags);
    pass.BeginArray(kContainerName, &value, 1);
    VisitSchemaLeaf(pass, kElementName, kTypeNameChar, nullptr, 1);
    pass.EndArray();
    pass.EndField();
    pass.Align();
}

template <class Pass, class String> void ReadStringBinary(Pass& pass, String& value) {
    if (pass.OutOfLine()) {
        // Stored as (count, offset) into the out-of-line region; the characters are copied out.
        uint32_t count = 0;
        const void* bytes = pass.ReadOutOfLineArray(count, 1);
        if (bytes != nullptr)
            value.assign(static_cast<const char*>(bytes), count);
        else if (count == 0 && !pass.Failed())
            value.clear();
        return;
    }
    uint32_t count = 0;
    if (!pass.ReadArrayCount(count, 1))
        return;
    value.resize(count);
    if (count != 0)
        pass.ReadBlock(&value[0], count);
}

template <class String>
void VisitString(NativeReadPass& pass, const char* /*name*/, String& value, uint32_t /*flags*/ = 0) {
    ReadStringBinary(pass, value);
}
template <class String>
void VisitString(SwappedReadPass& pass, const char* /*name*/, String& value, uint32_t /*flags*/ = 0) {
    ReadStringBinary(pass, value);
}
template <class String>
void VisitString(NativeWritePass& pass, const char* /*name*/, const String& value, uint32_t /*flags*/ = 0) {
    const uint32_t count = static_cast<uint32_t>(value.size());
    pass.Write(count);
    if (count != 0)
        pass.WriteBlock(value.data(), count);
}

// The array part of a stored string, inside its open field.
template <class String> void ReadStringArrayTolerant(TolerantReadPass& pass, String& value) {
    uint32_t count = 0;
    if (!pass.BeginArray(kContainerName, &count))
        return;
    value.resize(count);
    if (count != 0) {
        const int probe = pass.BeginField(kElementName, kTypeNameChar, nullptr);
        if (probe == 2) {
            // Same layout: the characters are read in place one after another.
            for (uint32_t i = 0; i < count; ++i) {
                pass.NextElement();
                uint8_t c = 0;
                pass.ReadByte(c);
                value[i] = static_cast<char>(c);
            }
            pass.EndField();
        } else {
            if (probe != 0)
                pass.EndField();
            for (uint32_t i = 0; i < count; ++i)
                pass.VisitFlag(&value[i], kElementName, kTypeNameChar, 0);
        }
    }
    pass.EndArray();
}

template <class String>
void VisitString(TolerantReadPass& pass, const char* name, String& value, uint32_t /*flags*/ = 0) {
    VisitTolerantField(pass, name, kTypeNameString, &value, [&] { ReadStringArrayTolerant(pass, value); });
}

template <class String>
void VisitString(ReferenceRemapPass& /*pass*/, const char* /*name*/, String& /*value*/,
                 uint32_t /*flags*/ = 0) {}

// ---------------------------------------------------------------------------------------------
// String arrays: a 32-bit count, then each string followed by its alignment.

template <class Vector>
void VisitStringArray(SchemaPass& pass, const char* name, const Vector& value, uint32_t flags = 0) {
    pass.BeginField(name, kTypeNameVector, &value, flags);
    pass.BeginArray(kContainerName, &value, flags);
    typename Vector::value_type element;
    VisitString(pass, kElementName, element, 0);
    pass.EndArray();
    pass.EndField();
}

template <class Pass, class Vector> void ReadStringArrayBinary(Pass& pass, Vector& value) {
    uint32_t count = 0;
    if (!pass.ReadArrayCount(count, 4)) // every stored string takes at least its count
        return;
    value.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        ReadStringBinary(pass, value[i]);
        pass.Align();
    }
}

template <class Vector>
void VisitStringArray(NativeReadPass& pass, const char* /*name*/, Vector& value, uint32_t /*flags*/ = 0) {
    ReadStringArrayBinary(pass, value);
}
template <class Vector>
void VisitStringArray(SwappedReadPass& pass, const char* /*name*/, Vector& value, uint32_t /*flags*/ = 0) {
    ReadStringArrayBinary(pass, value);
}
template <class Vector>
void VisitStringArray(NativeWritePass& pass, const char* /*name*/, const Vector& value,
                      uint32_t /*flags*/ = 0) {
    pass.Write(static_cast<uint32_t>(value.size()));
    for (const auto& element : value) {
        VisitString(pass, kElementName, element, 0);
        pass.Align();
    }
}

template <class Vector>
void VisitStringArray(TolerantReadPass& pass, const char* name, Vector& value, uint32_t /*flags*/ = 0) {
    VisitTolerantField(pass, name, kTypeNameVector, &value, [&] {
        uint32_t count = 0;
        if (!pass.BeginArray(kContainerName, &count))
            return;
        value.resize(count);
        if (count != 0) {
            const int probe = pass.BeginField(kElementName, kTypeNameString, nullptr);
            if (probe == 2) {
                for (uint32_t i = 0; i < count; ++i) {
                    pass.NextElement();
                    ReadStringArrayTolerant(pass, value[i]);
                }
                pass.EndField();
            } else {
                if (probe != 0)
                    pass.EndField();
                for (uint32_t i = 0; i < count; ++i)
                    VisitString(pass, kElementName, value[i]);
            }
        }
        pass.EndArray();
    });
}

template <class Vector>
void VisitStringArray(ReferenceRemapPass& /*pass*/, const char* /*name*/, Vector& /*value*/,
                      uint32_t /*flags*/ = 0) {}

// ---------------------------------------------------------------------------------------------
// Byte arrays (schema form; the binary and tolerant forms are the owner's).

inline void VisitByteArray(SchemaPass& pass, const char* name, const void* value, uint32_t flags = 0) {
    pass.BeginField(name, kTypeNameByteArray, value, flags);
    pass.BeginArray(kContainerName, value, 0);
    VisitSchemaLeaf(pass, kElementName, kTypeNameByte, nullptr, 1);
    pass.EndArray();
    pass.EndField();
    pass.Align();
}

// ---------------------------------------------------------------------------------------------
// Vector3 and Float4: the components inside the caller's open field.

inline void VisitVector3(SchemaPass& pass, const Vector3& value) {
    pass.AddNodeFlags(kTypeNodeVector);
    VisitSchemaLeaf(pass, kComponentNameX, kTypeNameFloat, &value.x, 4);
    VisitSchemaLeaf(pass, kComponentNameY, kTypeNameFloat, &value.y, 4);
    VisitSchemaLeaf(pass, kComponentNameZ, kTypeNameFloat, &value.z, 4);
}
template <class Pass> void ReadVector3Binary(Pass& pass, Vector3& value) {
    pass.Read(value.x);
    pass.Read(value.y);
    pass.Read(value.z);
}
inline void VisitVector3(NativeReadPass& pass, Vector3& value) {
    ReadVector3Binary(pass, value);
}
inline void VisitVector3(SwappedReadPass& pass, Vector3& value) {
    ReadVector3Binary(pass, value);
}
inline void VisitVector3(NativeWritePass& pass, const Vector3& value) {
    pass.Write(value.x);
    pass.Write(value.y);
    pass.Write(value.z);
}
inline void VisitVector3(TolerantReadPass& pass, Vector3& value) {
    VisitFloatField(pass, kComponentNameX, value.x);
    VisitFloatField(pass, kComponentNameY, value.y);
    VisitFloatField(pass, kComponentNameZ, value.z);
}
inline void VisitVector3(ReferenceRemapPass& /*pass*/, Vector3& /*value*/) {}

// The four components of a Float4 wherever they are kept (a class that stores them in its own
// record passes them here, so the schema sees the real places and not a copy's).
inline void VisitFloat4Components(SchemaPass& pass, const float& x, const float& y, const float& z,
                                  const float& w) {
    VisitSchemaLeaf(pass, kComponentNameX, kTypeNameFloat, &x, 4);
    VisitSchemaLeaf(pass, kComponentNameY, kTypeNameFloat, &y, 4);
    VisitSchemaLeaf(pass, kComponentNameZ, kTypeNameFloat, &z, 4);
    VisitSchemaLeaf(pass, kComponentNameW, kTypeNameFloat, &w, 4);
}
inline void VisitFloat4(SchemaPass& pass, const Float4& value) {
    VisitFloat4Components(pass, value.x, value.y, value.z, value.w);
}
template <class Pass> void ReadFloat4Binary(Pass& pass, Float4& value) {
    pass.Read(value.x);
    pass.Read(value.y);
    pass.Read(value.z);
    pass.Read(value.w);
}
inline void VisitFloat4(NativeReadPass& pass, Float4& value) {
    ReadFloat4Binary(pass, value);
}
inline void VisitFloat4(SwappedReadPass& pass, Float4& value) {
    ReadFloat4Binary(pass, value);
}
inline void VisitFloat4(NativeWritePass& pass, const Float4& value) {
    pass.Write(value.x);
    pass.Write(value.y);
    pass.Write(value.z);
    pass.Write(value.w);
}
inline void VisitFloat4(TolerantReadPass& pass, Float4& value) {
    VisitFloatField(pass, kComponentNameX, value.x);
    VisitFloatField(pass, kComponentNameY, value.y);
    VisitFloatField(pass, kComponentNameZ, value.z);
    VisitFloatField(pass, kComponentNameW, value.w);
}
inline void VisitFloat4(ReferenceRemapPass& /*pass*/, Float4& /*value*/) {}

// A Float4 as its own named field.
inline void VisitFloat4Field(SchemaPass& pass, const char* name, const Float4& value, uint32_t flags = 0) {
    pass.BeginField(name, kTypeNameFloat4, &value, flags);
    VisitFloat4(pass, value);
    pass.EndField();
}
inline void VisitFloat4Field(TolerantReadPass& pass, const char* name, Float4& value) {
    VisitTolerantField(pass, name, kTypeNameFloat4, &value, [&] { VisitFloat4(pass, value); });
}

// ---------------------------------------------------------------------------------------------
// TransformTRS: translation, rotation and scale, each a Float4 field, inside the caller's field.

inline void VisitTransformTRS(SchemaPass& pass, const TransformTRS& value) {
    VisitFloat4Field(pass, kFieldNameTranslation, value.translation);
    VisitFloat4Field(pass, kFieldNameRotation, value.rotation);
    VisitFloat4Field(pass, kFieldNameScale, value.scale);
}
template <class Pass> void VisitTransformTRSBinary(Pass& pass, TransformTRS& value) {
    VisitFloat4(pass, value.translation);
    VisitFloat4(pass, value.rotation);
    VisitFloat4(pass, value.scale);
}
inline void VisitTransformTRS(NativeReadPass& pass, TransformTRS& value) {
    VisitTransformTRSBinary(pass, value);
}
inline void VisitTransformTRS(SwappedReadPass& pass, TransformTRS& value) {
    VisitTransformTRSBinary(pass, value);
}
inline void VisitTransformTRS(NativeWritePass& pass, const TransformTRS& value) {
    VisitFloat4(pass, value.translation);
    VisitFloat4(pass, value.rotation);
    VisitFloat4(pass, value.scale);
}
inline void VisitTransformTRS(TolerantReadPass& pass, TransformTRS& value) {
    VisitFloat4Field(pass, kFieldNameTranslation, value.translation);
    VisitFloat4Field(pass, kFieldNameRotation, value.rotation);
    VisitFloat4Field(pass, kFieldNameScale, value.scale);
}
inline void VisitTransformTRS(ReferenceRemapPass& /*pass*/, TransformTRS& /*value*/) {}

// ---------------------------------------------------------------------------------------------
// CenterExtentBounds: a field holding a centre and an extent field of the Vector3 type.

inline void VisitCenterExtentBounds(SchemaPass& pass, const char* name, const CenterExtentBounds& value,
                                    uint32_t flags = 0) {
    pass.BeginField(name, kTypeNameCenterExtentBounds, &value, flags);
    pass.BeginField(kFieldNameCenter, kTypeNameVector3, &value.centre, 0);
    VisitVector3(pass, value.centre);
    pass.EndField();
    pass.BeginField(kFieldNameExtent, kTypeNameVector3, &value.extent, 0);
    VisitVector3(pass, value.extent);
    pass.EndField();
    pass.EndField();
}
inline void VisitVector3Field(TolerantReadPass& pass, const char* name, Vector3& value) {
    VisitTolerantField(pass, name, kTypeNameVector3, &value, [&] { VisitVector3(pass, value); });
}
inline void VisitCenterExtentBounds(TolerantReadPass& pass, const char* name, CenterExtentBounds& value,
                                    uint32_t /*flags*/ = 0) {
    VisitTolerantField(pass, name, kTypeNameCenterExtentBounds, &value, [&] {
        VisitVector3Field(pass, kFieldNameCenter, value.centre);
        VisitVector3Field(pass, kFieldNameExtent, value.extent);
    });
}
template <class Pass> void VisitCenterExtentBoundsBinary(Pass& pass, CenterExtentBounds& value) {
    VisitVector3(pass, value.centre);
    VisitVector3(pass, value.extent);
}
inline void VisitCenterExtentBounds(NativeReadPass& pass, const char*, CenterExtentBounds& value,
                                    uint32_t = 0) {
    VisitCenterExtentBoundsBinary(pass, value);
}
inline void VisitCenterExtentBounds(SwappedReadPass& pass, const char*, CenterExtentBounds& value,
                                    uint32_t = 0) {
    VisitCenterExtentBoundsBinary(pass, value);
}
inline void VisitCenterExtentBounds(NativeWritePass& pass, const char*, const CenterExtentBounds& value,
                                    uint32_t = 0) {
    VisitVector3(pass, value.centre);
    VisitVector3(pass, value.extent);
}

// ---------------------------------------------------------------------------------------------
// The class-top field: a class's own fields sit inside a field named kBaseFieldName with the
// class's type name in the schema and tolerant passes; the binary passes visit them directly.

template <class Visit>
void VisitClassTop(SchemaPass& pass, const char* typeName, const void* object, Visit visit) {
    pass.BeginField(kBaseFieldName, typeName, object, 0);
    visit();
    pass.EndField();
}

// Nothing of the class is read when the field is missing; a stored field of another type goes to
// the converter (registered for the two type names) with the object.
template <class Visit>
void VisitClassTop(TolerantReadPass& pass, const char* typeName, void* object, Visit visit) {
    VisitTolerantField(pass, kBaseFieldName, typeName, object, visit);
}
