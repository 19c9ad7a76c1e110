/*
 * Gives a clip event one field walk per kind of pass: schema, native and swapped binary reads,
 * native write, tolerant read by name, and object reference remapping. The binary walks pass no
 * field marks through the stream, so the order of their calls is the stored format and
 * ReadEventBinary has to mirror the write step by step. Both ways of reading load the time into a
 * local first and let TakeStoredTime decide whether the event gets it.
 */
#include "animation/keyframe/clip_event.h"

#include "animation/keyframe/stored_time_check.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"

namespace {

// Stored names are independent of the member names: objectParameter is stored as objectArgument.
// The schema and the tolerant read share these constants and so stay in agreement.
constexpr const char* kFieldNameTime = "time";
constexpr const char* kFieldNameFunction = "function";
// The string parameter shares the element name of every array.
constexpr const char* kFieldNameStringParameter = kElementName;
constexpr const char* kFieldNameObjectParameter = "objectArgument";
constexpr const char* kFieldNameFloatParameter = "floatArgument";
constexpr const char* kFieldNameIntParameter = "intArgument";
constexpr const char* kFieldNameOption = "option";
constexpr const char* kNonFiniteEventTime = "an event time is not finite";

const char* ObjectParameterTypeName() {
    return ReferenceTypeNameOf<BaseObject>();
}

// A refused time is not taken: the event is left as a read that failed at its time leaves it.
template <class Pass> void TakeStoredTime(Pass& pass, float stored, float& time) {
    if (CheckStoredTime(pass, stored, kNonFiniteEventTime)) {
        time = stored;
    }
}

// A refused time does not end the walk: the remaining fields are still read.
template <class Pass> void ReadEventBinary(Pass& pass, ClipEvent& event) {
    float time = event.time;
    pass.Read(time);
    TakeStoredTime(pass, time, event.time);
    VisitString(pass, kFieldNameFunction, event.functionName);
    // A string can end off a four-byte boundary: after the time, a five-byte name with its count
    // fills bytes 4 to 12, and Align moves on to 16. Without it the next count would be read from
    // the padding.
    pass.Align();
    VisitString(pass, kFieldNameStringParameter, event.stringParameter);
    pass.Align();
    VisitObjectRef(pass, kFieldNameObjectParameter, ObjectParameterTypeName(), event.objectParameter);
    pass.Read(event.floatParameter);
    pass.Read(event.intParameter);
    pass.Read(event.option);
}

} // namespace

void ClipEvent::VisitFields(SchemaPass& pass) {
    VisitSchemaLeaf(pass, kFieldNameTime, kTypeNameFloat, &time, 4);
    VisitString(pass, kFieldNameFunction, functionName);
    VisitString(pass, kFieldNameStringParameter, stringParameter);
    VisitObjectRef(pass, kFieldNameObjectParameter, ObjectParameterTypeName(), objectParameter);
    VisitSchemaLeaf(pass, kFieldNameFloatParameter, kTypeNameFloat, &floatParameter, 4);
    VisitSchemaLeaf(pass, kFieldNameIntParameter, kTypeNameIntA, &intParameter, 4);
    VisitSchemaLeaf(pass, kFieldNameOption, kTypeNameIntA, &option, 4);
}

void ClipEvent::VisitFields(NativeReadPass& pass) {
    ReadEventBinary(pass, *this);
}

void ClipEvent::VisitFields(SwappedReadPass& pass) {
    ReadEventBinary(pass, *this);
}

// A field added or widened here changes the least space an event can take, so kMinStoredSize has
// to follow, as does ReadEventBinary.
void ClipEvent::VisitFields(NativeWritePass& pass) {
    pass.Write(time);
    VisitString(pass, kFieldNameFunction, functionName);
    pass.Align();
    VisitString(pass, kFieldNameStringParameter, stringParameter);
    pass.Align();
    VisitObjectRef(pass, kFieldNameObjectParameter, ObjectParameterTypeName(), objectParameter);
    pass.Write(floatParameter);
    pass.Write(intParameter);
    pass.Write(option);
}

void ClipEvent::VisitFields(TolerantReadPass& pass) {
    // Starting from the current time means that a value the pass leaves untouched puts the same
    // time back.
    float stored = time;
    VisitFloatField(pass, kFieldNameTime, stored);
    TakeStoredTime(pass, stored, time);
    VisitString(pass, kFieldNameFunction, functionName);
    VisitString(pass, kFieldNameStringParameter, stringParameter);
    VisitObjectRef(pass, kFieldNameObjectParameter, ObjectParameterTypeName(), objectParameter);
    VisitFloatField(pass, kFieldNameFloatParameter, floatParameter);
    VisitIntFieldA(pass, kFieldNameIntParameter, intParameter);
    VisitIntFieldA(pass, kFieldNameOption, option);
}

// The reference is the only stored field that names another object, so the others need no visit.
void ClipEvent::VisitFields(ReferenceRemapPass& pass) {
    VisitObjectRef(pass, kFieldNameObjectParameter, ObjectParameterTypeName(), objectParameter);
}
