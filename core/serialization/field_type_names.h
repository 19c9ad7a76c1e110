#pragma once
// The texts every serialized field is declared with. They are stored beside the data in type trees
// and the tolerant pass matches stored fields by them, so they never change between builds.

#include "services/serialization/stored_reference.h"

// Wrapping texts shared by all classes.
inline constexpr const char* kBaseFieldName = "Base";  // the class-top field around a class's fields
inline constexpr const char* kContainerName = "Array"; // the array inside every container field
inline constexpr const char* kElementName = "data";    // the element field of every array

// Type names. Int type B is the type of reference ids and TypeId fields; it is the stored reference
// integer type of the serialization machinery (kStoredReferenceIntTypeName), so references written
// here and by the machinery's typed-reference helpers have one stored form.
inline constexpr const char* kTypeNameIntA = "int";
inline constexpr const char* kTypeNameIntC = "unsigned int"; // layers and unsigned counts
inline constexpr const char* kTypeNameFloat = "float";
inline constexpr const char* kTypeNameBool = "bool";
inline constexpr const char* kTypeNameUInt16 = "UInt16";
inline constexpr const char* kTypeNameChar = "char";
inline constexpr const char* kTypeNameByte = "UInt8";
inline constexpr const char* kTypeNameString = "string";
inline constexpr const char* kTypeNameVector = "vector";
inline constexpr const char* kTypeNamePair = "pair";
inline constexpr const char* kTypeNameVector3 = "Vector3";
inline constexpr const char* kTypeNameFloat4 = "Float4";
inline constexpr const char* kTypeNameTransformTRS = "TransformTRS";
inline constexpr const char* kTypeNameCenterExtentBounds = "CenterExtentBounds";
inline constexpr const char* kTypeNameRelativePointer = "RelativePointer";
inline constexpr const char* kTypeNameRelativeArray = "RelativeArray";
inline constexpr const char* kTypeNameFixedCapacityArray = "FixedCapacityArray";
inline constexpr const char* kTypeNameByteArray = "ByteArray";
inline const char* TypeNameIntB() {
    return kStoredReferenceIntTypeName;
}

// Field names of the shared records.
inline constexpr const char* kComponentNameX = "x";
inline constexpr const char* kComponentNameY = "y";
inline constexpr const char* kComponentNameZ = "z";
inline constexpr const char* kComponentNameW = "w";
inline constexpr const char* kFieldNameTranslation = "translation";
inline constexpr const char* kFieldNameRotation = "rotation";
inline constexpr const char* kFieldNameScale = "scale";
inline constexpr const char* kFieldNameCenter = "center";
inline constexpr const char* kFieldNameExtent = "extent";
inline const char* FieldNameFileId() {
    return kStoredReferenceFileIdName;
}
inline const char* FieldNamePathId() {
    return kStoredReferencePathIdName;
}

// Reference type names: prefix, the referenced class's registered name, suffix.
inline constexpr const char* kReferenceTypePrefix = "ORef<";
inline constexpr const char* kReferenceTypeSuffix = ">";
