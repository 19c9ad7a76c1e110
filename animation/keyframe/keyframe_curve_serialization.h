#pragma once
// The stored form of the keyframe curves (version 2) in the six serialization passes:
//   keys: an array of keys (uint32 count, then the keys in their memory layout), field flags 1;
//   pre wrap mode, post wrap mode: int32, the stored CurveWrapMode, field flags 1.
// The curve's own VisitFields members (keyframe_curve.h) visit these fields inside a field the
// caller has opened; VisitCurveField opens that field for classes holding a named float curve.
//
// Reads bound the stored key count by the bytes present; a read that fails leaves the curve with
// no keys. A native read of keys stored out of line borrows them in place; a read of the other byte
// order copies them and reverses every value, so the stream's bytes are never handed out unswapped.

#include <cstdint>

#include "animation/keyframe/keyframe_curve.h"

// Texts recorded by the schema pass and matched by the tolerant pass.
inline constexpr const char* kTypeNameKeyframeCurve = "KeyframeCurve";
inline constexpr const char* kTypeNameFloatKey = "FloatKey";
inline constexpr const char* kTypeNameVec3Key = "Vec3Key";
inline constexpr const char* kTypeNameQuatKey = "QuatKey";
inline constexpr const char* kTypeNameQuaternion = "Quaternion";
inline constexpr const char* kFieldNameCurveKeys = "keys";
inline constexpr const char* kFieldNameKeyTime = "time";
inline constexpr const char* kFieldNameKeyValue = "value";
inline constexpr const char* kFieldNameKeyInSlope = "inSlope";
inline constexpr const char* kFieldNameKeyOutSlope = "outSlope";
inline constexpr const char* kFieldNamePreWrapMode = "preWrapMode";
inline constexpr const char* kFieldNamePostWrapMode = "postWrapMode";
inline constexpr int32_t kKeyframeCurveVersion = 2;
inline constexpr uint32_t kCurveFieldFlags = 1;

// A float curve as one named field of the curve type.
void VisitCurveField(SchemaPass& pass, const FloatKeyCurve& curve, const char* name, uint32_t flags);
void VisitCurveField(NativeWritePass& pass, FloatKeyCurve& curve, const char* name, uint32_t flags);
void VisitCurveField(TolerantReadPass& pass, FloatKeyCurve& curve, const char* name, uint32_t flags);
