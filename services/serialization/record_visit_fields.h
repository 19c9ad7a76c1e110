#pragma once
// The six passes as a record's header needs them: declared only, so that the header does not pull
// in the pass machinery, and the six VisitFields members of a plain serialized record (no base
// class, nothing virtual; classes derived from BaseObject use LODESTAR_DECLARE_VISIT_FIELDS).

class SchemaPass;
class NativeReadPass;
class SwappedReadPass;
class NativeWritePass;
class TolerantReadPass;
class ReferenceRemapPass;

#define LODESTAR_DECLARE_RECORD_VISIT_FIELDS()                                                               \
    void VisitFields(SchemaPass& pass);                                                                      \
    void VisitFields(NativeReadPass& pass);                                                                  \
    void VisitFields(SwappedReadPass& pass);                                                                 \
    void VisitFields(NativeWritePass& pass);                                                                 \
    void VisitFields(TolerantReadPass& pass);                                                                \
    void VisitFields(ReferenceRemapPass& pass);
