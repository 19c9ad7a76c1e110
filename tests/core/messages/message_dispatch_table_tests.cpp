/*
 * Checks that message kinds get ids in name order and that a dispatch table answers sends from
 * handlers registered per class. A global environment first builds a small class tree, since
 * tables resolve inheritance through it. The tests then follow one path: Initialize numbers the
 * kinds, RegisterHandler and SetDefaultHandler fill in classes, Build resolves what is inherited,
 * and Supports, Dispatch and CanHandle read the result. The kinds are shared globals, so their ids
 * are read only after an Initialize. The last test goes through the global table, the one
 * SendMessageToObject uses.
 */
#include "core/messages/message_dispatch_table.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/messages/engine_messages.h"
#include "core/messages/message_kind.h"
#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

// A small class tree: 150 <- 151 <- 152 and 153 below the component class 2; 160 and 170 are not
// components. The largest component TypeId is therefore 153.
constexpr TypeId kComponent = 2;
constexpr TypeId kBase = 150;
constexpr TypeId kDerived = 151;
constexpr TypeId kGrandchild = 152;
constexpr TypeId kSibling = 153;
constexpr TypeId kBelowBound = 140; // not a component, numbered below the bound
constexpr TypeId kAboveBound = 170; // not a component, numbered above it

// Registers each base before the classes that name it: 0, then 2, then 150, 151 and 152. A base of
// -1 marks the root. 140 and 170 hang directly below 0, which keeps them out of the component
// branch whatever their numbers are.
void RegisterTestClasses() {
    RegisterClass(0, -1, "BaseObject", 28, nullptr, true);
    RegisterClass(kComponent, 0, "EntityComponent", 36, nullptr, true);
    RegisterClass(kBelowBound, 0, "TestAsset", 40, nullptr, false);
    RegisterClass(kBase, kComponent, "TestBase", 40, nullptr, false);
    RegisterClass(kDerived, kBase, "TestDerived", 40, nullptr, false);
    RegisterClass(kGrandchild, kDerived, "TestGrandchild", 40, nullptr, false);
    RegisterClass(kSibling, kComponent, "TestSibling", 40, nullptr, false);
    RegisterClass(kAboveBound, 0, "TestFar", 40, nullptr, false);
}

// Builds the class tree once for the whole test program. Only kBase claims a register callback,
// yet that one function registers the entire tree when BuildClassTables runs it, so the other
// TypeIds need no claim of their own.
class ClassTreeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterClassCallbacks(kBase, &RegisterTestClasses, nullptr, nullptr, nullptr);
        BuildClassTables();
    }
};
// Added during static initialization, so it is in place before the tests run. GoogleTest takes
// ownership of the environment and deletes it; nothing here may free it.
const ::testing::Environment* const gClassTree =
    ::testing::AddGlobalTestEnvironment(new ClassTreeEnvironment);

// The names are chosen for their sort order: they differ in case (Alpha, alpha) and in length
// (Alpha, Alpha2). Beta and Alpha2 let a default handler take them, Alpha and alpha do not, and
// several tests below rely on that split.
MessageKind gAlpha("Test.Alpha", kMessageKindNoFlags, 0, 0);
MessageKind gBeta("Test.Beta", kMessageKindDefaultHandlerMayTake, 0, 0);
MessageKind gLowerAlpha("Test.alpha", kMessageKindNoFlags, 0, 0);
MessageKind gAlpha2("Test.Alpha2", kMessageKindDefaultHandlerMayTake, kMessageParameterInt, 0);
MessageKind gUnnumbered("Test.Unnumbered", kMessageKindUnnumbered, 0, 0);
// Has the name of gAlpha but asks for no number, so it can only get an id by borrowing gAlpha's.
MessageKind gUnnumberedAlias("Test.Alpha", kMessageKindUnnumbered, 0, 0);

// The four handlers return the distinct values 1 to 4, so the result of a send tells which of them
// ran. They ignore the receiver, which lets Deliver pass null for it.
int32_t HandlerA(BaseObject*, int32_t, MessageData*) {
    return 1;
}
int32_t HandlerB(BaseObject*, int32_t, MessageData*) {
    return 2;
}
int32_t DefaultHandler(BaseObject*, int32_t, MessageData*) {
    return 3;
}
int32_t SiblingDefault(BaseObject*, int32_t, MessageData*) {
    return 4;
}
// Says yes only when it is given a payload, and one whose parameter type is 0. A true answer from
// CanHandle through this predicate therefore also shows that the predicate received a non-null
// MessageData.
bool Accepts(BaseObject*, int32_t, MessageData* data) {
    return data != nullptr && data->parameterType == 0;
}
bool Refuses(BaseObject*, int32_t, MessageData*) {
    return false;
}

// The result of a send to a class, or -1 when its support bit is clear.
int32_t Deliver(const MessageDispatchTable& table, TypeId typeId, const MessageKind& kind) {
    // The bit is tested before the class table is dereferenced and dispatched on. Returning -1
    // cannot be confused with a handler's result, since the handlers used with this function
    // return 1 to 4.
    if (!table.Supports(typeId, kind.Id())) {
        return -1;
    }
    MessageData data;
    return MessageDispatchTable::Dispatch(*table.GetClassTable(typeId), nullptr, kind.Id(), &data);
}

TEST(MessageNumbering, KindsAreNumberedInByteWiseNameOrder) {
    MessageDispatchTable table;
    table.Initialize();
    // Upper case sorts before lower case, and a prefix before its extensions.
    const MessageKind* inOrder[] = {&gAlpha, &gAlpha2, &gBeta, &gLowerAlpha};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_GE(inOrder[i]->Id(), 0) << inOrder[i]->Name();
        EXPECT_EQ(table.FindMessageId(inOrder[i]->Name()), inOrder[i]->Id());
        EXPECT_STREQ(table.GetMessageName(inOrder[i]->Id()), inOrder[i]->Name());
        if (i > 0) {
            // Consecutive ids hold only while no other numbered kind sorts between these names.
            // "Test.Unnumbered" would fall between "Test.Beta" and "Test.alpha", so the step of
            // one there also shows that it takes up no id.
            EXPECT_EQ(inOrder[i]->Id(), inOrder[i - 1]->Id() + 1) << inOrder[i]->Name();
        }
    }
    // Strictly less, so this checks both the order and that no name occurs twice, over every
    // numbered kind in the program and not just the ones defined here.
    for (int32_t id = 0; id + 1 < table.MessageCount(); ++id) {
        EXPECT_LT(std::strcmp(table.GetMessageName(id), table.GetMessageName(id + 1)), 0);
    }
    const MessageKindRecord record = table.GetMessageRecord(gAlpha2.Id());
    EXPECT_EQ(record.id, gAlpha2.Id());
    EXPECT_EQ(record.parameterType, kMessageParameterInt);
    EXPECT_EQ(record.flags, static_cast<uint32_t>(kMessageKindDefaultHandlerMayTake));
    const TypeId intType = kMessageParameterInt;
    EXPECT_TRUE(table.MessageHasParameterType(gAlpha2.Id(), &intType));
    EXPECT_FALSE(table.MessageHasParameterType(gAlpha.Id(), &intType));
}

// An unnumbered kind adds no entry of its own: a name nobody else numbers stays at -1 and cannot
// be found, while the alias is matched to gAlpha by name.
TEST(MessageNumbering, UnnumberedKindsTakeTheIdOfANumberedNamesakeOnly) {
    MessageDispatchTable table;
    table.Initialize();
    EXPECT_EQ(gUnnumbered.Id(), -1);
    EXPECT_EQ(table.FindMessageId("Test.Unnumbered"), -1);
    EXPECT_EQ(gUnnumberedAlias.Id(), gAlpha.Id());
}

// Nothing is registered by the test itself; including and linking the engine kinds is enough for
// Initialize to number them. The table's parameter type is compared with the kind's own, which
// would catch a record attached to the wrong id.
TEST(MessageNumbering, EngineMessagesRegisterThemselves) {
    MessageDispatchTable table;
    table.Initialize();
    const MessageKind* kinds[] = {
        &ComponentAddedMessage,   &LayerOrTagChangedMessage, &ClipChangedMessage,
        &AssetDataChangedMessage, &AssetDestroyedMessage,    &ForwardedIntMessage,
        &IkPassMessage,           &RootMotionMessage,        &RootMotionScriptMessage};
    for (const MessageKind* kind : kinds) {
        EXPECT_GE(kind->Id(), 0) << kind->Name();
        EXPECT_EQ(table.GetMessageParameterType(kind->Id()), kind->ParameterType()) << kind->Name();
    }
}

// The properties given to the second of two kinds with the same name. The first kind has zero for
// all three, so a nonzero field here is what differs.
struct DuplicateCase {
    const char* name;
    uint32_t flags;
    TypeId parameterType;
    uint32_t attribute;
    // The line number that the expected log entry carries, which is how the test tells the three
    // reports apart.
    int reportedLine; // 0: no report
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const DuplicateCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(MessageDuplicates, ShareOneIdAndReportWhatDiffers) {
    const DuplicateCase& c = GetParam();
    // Capturing starts before the kinds are constructed, so a report counts whether it is made by
    // a constructor or by Initialize.
    LogCapture capture;
    MessageKind first("Test.Duplicate", kMessageKindNoFlags, 0, 0);
    MessageKind second("Test.Duplicate", c.flags, c.parameterType, c.attribute);
    MessageDispatchTable table;
    table.Initialize();
    ASSERT_GE(first.Id(), 0);
    EXPECT_EQ(second.Id(), first.Id());
    // The first kind of a name is the one recorded.
    const MessageKindRecord record = table.GetMessageRecord(first.Id());
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.parameterType, 0);
    // The total is checked as well as the matching entry below, so a difference must give exactly
    // one report and nothing besides it.
    EXPECT_EQ(capture.Count(), c.reportedLine == 0 ? 0u : 1u);
    if (c.reportedLine != 0) {
        EXPECT_EQ(capture.CountAt(c.reportedLine, kLogModeError, kMessageKindSourceName), 1u);
        EXPECT_EQ(capture.CountContaining("Test.Duplicate"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDuplicates,
    ::testing::Values(DuplicateCase{"Identical", kMessageKindNoFlags, 0, 0, 0},
                      DuplicateCase{"ParameterType", kMessageKindNoFlags, 5, 0, 55},
                      DuplicateCase{"Attribute", kMessageKindNoFlags, 0, 9, 63},
                      DuplicateCase{"Flags", kMessageKindDefaultHandlerMayTake, 0, 0, 70}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return std::string(info.param.name); });

// GoogleTest makes a new fixture for each test, so each starts with a table without handlers.
// Initialize comes first because registration returns the kind's id, which must exist by then.
class MessageDispatch : public ::testing::Test {
protected:
    void SetUp() override { table.Initialize(); }
    MessageDispatchTable table;
};

// 152 registers nothing itself. For Alpha it meets 151's HandlerB first and gives 2; for alpha 151
// has nothing, so the search reaches 150's HandlerA and gives 1.
TEST_F(MessageDispatch, NearestBaseHandlerWins) {
    ASSERT_EQ(table.RegisterHandler(kBase, gAlpha, &HandlerA, 0), gAlpha.Id());
    ASSERT_EQ(table.RegisterHandler(kDerived, gAlpha, &HandlerB, 0), gAlpha.Id());
    ASSERT_GE(table.RegisterHandler(kBase, gLowerAlpha, &HandlerA, 0), 0);
    table.Build();

    EXPECT_EQ(Deliver(table, kBase, gAlpha), 1);
    EXPECT_EQ(Deliver(table, kDerived, gAlpha), 2);
    EXPECT_EQ(Deliver(table, kGrandchild, gAlpha), 2); // from 151, not 150
    EXPECT_EQ(Deliver(table, kGrandchild, gLowerAlpha), 1);
    // Handlers pass downwards only: neither the sibling 153 nor the base 2 gains anything from
    // what 150 registered.
    EXPECT_EQ(Deliver(table, kSibling, gAlpha), -1);
    EXPECT_EQ(Deliver(table, kComponent, gAlpha), -1);
    EXPECT_EQ(Deliver(table, kBase, gBeta), -1);
}

TEST_F(MessageDispatch, DefaultHandlerTakesExactlyTheKindsThatAllowIt) {
    ASSERT_TRUE(table.SetDefaultHandler(kBase, &DefaultHandler, &Accepts));
    // Without a predicate the default handler still sets support bits and receives sends; only
    // CanHandle answers differently, as checked further down.
    ASSERT_TRUE(table.SetDefaultHandler(kSibling, &SiblingDefault, nullptr));
    ASSERT_GE(table.RegisterHandler(kDerived, gBeta, &HandlerB, 0), 0);
    table.Build();

    // This equality holds for every id because neither 150 nor 153 has a handler of its own here.
    // 151 would break it in general, as an own handler sets the bit whatever the flag says.
    for (int32_t id = 0; id < table.MessageCount(); ++id) {
        const bool allowed = (table.GetMessageRecord(id).flags & kMessageKindDefaultHandlerMayTake) != 0;
        EXPECT_EQ(table.Supports(kBase, id), allowed) << table.GetMessageName(id);
        EXPECT_EQ(table.Supports(kSibling, id), allowed) << table.GetMessageName(id);
    }
    EXPECT_EQ(Deliver(table, kBase, gBeta), 3);
    EXPECT_EQ(Deliver(table, kDerived, gBeta), 2);      // its own handler comes first
    EXPECT_EQ(Deliver(table, kGrandchild, gAlpha2), 3); // the default handler is inherited
    EXPECT_EQ(Deliver(table, kSibling, gBeta), 4);

    // CanHandle: an own handler answers yes; otherwise the predicate decides, and no predicate is no.
    const MessageKindRecord beta = table.GetMessageRecord(gBeta.Id());
    const MessageKindRecord alpha = table.GetMessageRecord(gAlpha.Id());
    EXPECT_TRUE(MessageDispatchTable::CanHandle(*table.GetClassTable(kDerived), nullptr, beta));
    EXPECT_TRUE(MessageDispatchTable::CanHandle(*table.GetClassTable(kGrandchild), nullptr, beta));
    // Alpha has parameter type 0 just as Beta does, so the predicate is not what separates them:
    // Alpha lacks the flag that lets a default handler take it.
    EXPECT_FALSE(MessageDispatchTable::CanHandle(*table.GetClassTable(kBase), nullptr, alpha));
    EXPECT_FALSE(table.CanHandle(nullptr, kSibling, gBeta.Id()));
    EXPECT_TRUE(table.CanHandle(nullptr, kBase, gBeta.Id()));
    // MessageCount() is one past the last id, so this checks that an id out of range gives false.
    EXPECT_FALSE(table.CanHandle(nullptr, kBase, table.MessageCount()));
}

// 152 must take handler and predicate together from 151, the nearest class with a default. If the
// predicate came from 150 instead, Refuses would turn the first expectation false although
// HandlerB still delivered 2.
TEST_F(MessageDispatch, InheritedDefaultHandlerBringsItsPredicate) {
    ASSERT_TRUE(table.SetDefaultHandler(kBase, &DefaultHandler, &Refuses));
    ASSERT_TRUE(table.SetDefaultHandler(kDerived, &HandlerB, &Accepts));
    table.Build();
    const MessageKindRecord beta = table.GetMessageRecord(gBeta.Id());
    EXPECT_TRUE(MessageDispatchTable::CanHandle(*table.GetClassTable(kGrandchild), nullptr, beta));
    EXPECT_FALSE(MessageDispatchTable::CanHandle(*table.GetClassTable(kBase), nullptr, beta));
    EXPECT_EQ(Deliver(table, kGrandchild, gBeta), 2);
}

// A handler's declared parameter type set against a kind that carries an int, with whether the
// send should get through. Type 0 declares nothing and so fits any kind.
struct MismatchCase {
    const char* name;
    TypeId handlerType; // the kind carries kMessageParameterInt
    bool delivered;
};

void PrintTo(const MismatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageParameterTypes : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(MessageParameterTypes, OnlyMatchingOrUntypedHandlersAreDelivered) {
    const MismatchCase& c = GetParam();
    LogCapture capture;
    MessageDispatchTable table;
    table.Initialize();
    // Registration succeeds even for a mismatched type. The mismatch shows after Build, as clear
    // support bits and log entries.
    ASSERT_GE(table.RegisterHandler(kBase, gAlpha2, &HandlerA, c.handlerType), 0);
    table.Build();
    EXPECT_EQ(table.Supports(kBase, gAlpha2.Id()), c.delivered);
    EXPECT_EQ(table.Supports(kDerived, gAlpha2.Id()), c.delivered); // the inherited handler alike
    // A mismatch is reported per class holding the handler, inherited or not, so one bad
    // registration on 150 gives three entries.
    const size_t reports =
        capture.CountAt(kMessageLineParameterTypeMismatch, kLogModeError, kMessageDispatchSourceName);
    EXPECT_EQ(reports, c.delivered ? 0u : 3u); // 150, 151 and 152 hold the handler
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageParameterTypes,
                         ::testing::Values(MismatchCase{"Untyped", 0, true},
                                           MismatchCase{"SameType", kMessageParameterInt, true},
                                           MismatchCase{"OtherType", kMessageParameterComponent, false}),
                         [](const ::testing::TestParamInfo<MismatchCase>& info) {
                             return std::string(info.param.name);
                         });

// The bound is the largest component TypeId, 153. Four calls are refused with one report each: a
// handler for 170, one for -3, a default handler for 170, and a kind whose id is -1.
TEST_F(MessageDispatch, RegistrationOutsideTheTableIsRefusedWithAReport) {
    LogCapture capture;
    EXPECT_EQ(table.MaxComponentTypeId(), kSibling);
    EXPECT_EQ(table.RegisterHandler(kAboveBound, gAlpha, &HandlerA, 0), -1);
    EXPECT_EQ(table.RegisterHandler(-3, gAlpha, &HandlerA, 0), -1);
    EXPECT_FALSE(table.SetDefaultHandler(kAboveBound, &DefaultHandler, nullptr));
    EXPECT_EQ(table.RegisterHandler(kBase, gUnnumbered, &HandlerA, 0), -1);
    EXPECT_EQ(capture.CountAt(kMessageLineRefusedRegistration, kLogModeError, kMessageDispatchSourceName),
              4u);

    // A class below the bound that is not a component is accepted.
    EXPECT_EQ(table.RegisterHandler(kBelowBound, gAlpha, &HandlerB, 0), gAlpha.Id());
    table.Build();
    EXPECT_EQ(Deliver(table, kBelowBound, gAlpha), 2);
    // Asking about a class above the bound is allowed and answers false, although the table
    // refuses to register anything for it.
    EXPECT_FALSE(table.Supports(kAboveBound, gAlpha.Id()));
}

// Build takes a snapshot. The late registration is accepted and returns an id, but Supports and
// Dispatch go on answering from what was there at Build.
TEST_F(MessageDispatch, HandlersRegisteredAfterTheBuildAreNotSeen) {
    ASSERT_GE(table.RegisterHandler(kBase, gAlpha, &HandlerA, 0), 0);
    table.Build();
    ASSERT_GE(table.RegisterHandler(kSibling, gAlpha, &HandlerB, 0), 0);
    EXPECT_EQ(Deliver(table, kSibling, gAlpha), -1);
    EXPECT_EQ(Deliver(table, kBase, gAlpha), 1);
}

// An object of a chosen class that records the payload it was sent.
class ProbeObject : public BaseObject {
public:
    // Created unregistered, so these objects can live on the stack without a place in the object
    // id map.
    explicit ProbeObject(TypeId typeId)
        : BaseObject(kMemCategoryGlobalNew, kCreateUnregistered), typeId_(typeId) {}
    // Reports the chosen TypeId, so a single C++ type can stand for any class of the tree when a
    // send looks up its receiver's class.
    TypeId GetTypeId() const override { return typeId_; }
    int32_t lastValue = 0;
    int32_t calls = 0;

private:
    TypeId typeId_;
};

// The cast holds because the test sends only to ProbeObjects. The result 7 is nonzero, which keeps
// it apart from the 0 that an undelivered send returns.
int32_t RecordInt(BaseObject* receiver, int32_t, MessageData* data) {
    ProbeObject* probe = static_cast<ProbeObject*>(receiver);
    ++probe->calls;
    probe->lastValue = data->IntValue();
    return 7;
}

TEST(SendMessageToObject, DeliversOnlyWhereTheSupportBitIsSet) {
    // SendMessageToObject has no table parameter, so the handler has to go into the global table
    // rather than a local one.
    MessageDispatchTable& table = MessageDispatchTable::Global();
    table.Initialize();
    ASSERT_GE(table.RegisterHandler(kBase, gAlpha2, &RecordInt, kMessageParameterInt), 0);
    table.Build();

    ProbeObject derived(kDerived);
    ProbeObject sibling(kSibling);
    // Negative on purpose: -42 must come back from IntValue with its sign intact.
    MessageData data = MessageData::FromInt(-42);
    EXPECT_EQ(SendMessageToObject(&derived, gAlpha2, &data), 7);
    EXPECT_EQ(derived.calls, 1);
    EXPECT_EQ(derived.lastValue, -42);
    EXPECT_EQ(SendMessageToObject(&sibling, gAlpha2, &data), 0);
    EXPECT_EQ(sibling.calls, 0);
    // Here the receiver is right but 151 has no handler for Alpha. The call count stays at 1
    // through this send and the next.
    EXPECT_EQ(SendMessageToObject(&derived, gAlpha, &data), 0);
    EXPECT_EQ(SendMessageToObject(&derived, gUnnumbered, &data), 0); // no id: never delivered
    EXPECT_EQ(derived.calls, 1);
}

} // namespace
