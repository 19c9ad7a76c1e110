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

// The six overloads of a free visit function over one record, each forwarding to a template that
// does the work for any pass: declared in the header, defined once in the source.
#define LODESTAR_DECLARE_PASS_VISITS(Function, Record)                                                       \
    void Function(SchemaPass& pass, Record& record);                                                         \
    void Function(NativeReadPass& pass, Record& record);                                                     \
    void Function(SwappedReadPass& pass, Record& record);                                                    \
    void Function(NativeWritePass& pass, Record& record);                                                    \
    void Function(TolerantReadPass& pass, Record& record);                                                   \
    void Function(ReferenceRemapPass& pass, Record& record);

#define LODESTAR_DEFINE_PASS_VISIT(Function, Record, Pass, Body)                                             \
    void Function(Pass& pass, Record& record) {                                                              \
        Body(pass, record);                                                                                  \
    }
#define LODESTAR_DEFINE_PASS_VISITS(Function, Record, Body)                                                  \
    LODESTAR_DEFINE_PASS_VISIT(Function, Record, SchemaPass, Body)                                           \
    LODESTAR_DEFINE_PASS_VISIT(Function, Record, NativeReadPass, Body)                                       \
    LODESTAR_DEFINE_PASS_VISIT(Function, Record, SwappedReadPass, Body)                                      \
    LODESTAR_DEFINE_PASS_VISIT(Function, Record, NativeWritePass, Body)                                      \
    LODESTAR_DEFINE_PASS_VISIT(Function, Record, TolerantReadPass, Body)                                     \
    LODESTAR_DEFINE_PASS_VISIT(Function, Record, ReferenceRemapPass, Body)
