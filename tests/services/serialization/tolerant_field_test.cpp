// VisitTolerantField: each answer of the field's BeginField, and the pass left in step after it.

#include <gtest/gtest.h>

#include "tests/services/serialization/flat_stored_layout.h"
#include "tests/support/log_capture.h"

using namespace sample;

namespace {

// Address last handed to RecordConversion; null means that no converter ran, so it is reset before
// each pass.
void* gConvertedTarget = nullptr;

// Registered for int to float, so target has to point to a float. A failed read leaves the target
// alone.
void RecordConversion(void* target, TolerantReadPass& pass) {
    gConvertedTarget = target;
    int64_t v;
    if (pass.ReadStoredInteger(v))
        *static_cast<float*>(target) = static_cast<float>(v);
}

// An older record: "count" an int, "weight" once stored as an int, then "after", an int read last to
// show the pass is still in step.
StoredLayout BuildStoredSample() {
    return BuildFlat({{"count", kInt, 4, 5}, {"weight", kInt, 4, 7}, {"after", kInt, 4, 9}});
}

uint32_t StoredSize(const StoredLayout& stored) {
    return static_cast<uint32_t>(stored.data.size());
}

// Reads "after" and closes the class-top field: the stored 9 is found only when the field before
// was closed exactly once.
void ExpectStillInStep(TolerantReadPass& pass, const LogCapture& capture) {
    int32_t after = 0;
    EXPECT_TRUE(VisitTolerantField(pass, "after", kInt, &after, [&] { pass.ReadInt32(after); }));
    EXPECT_EQ(9, after);
    pass.EndField();
    EXPECT_FALSE(pass.Failed());
    EXPECT_EQ(0u, capture.Count());
}

// A pass over the stored sample with its class-top field open.
class TolerantFieldRead : public testing::Test {
protected:
    // The tests look up fields inside the class-top field, so it has to be open first;
    // ExpectStillInStep closes it at the end.
    void SetUp() override {
        gConvertedTarget = nullptr;
        ASSERT_GT(pass.BeginField("Base", "SampleRecord", nullptr), 0);
    }
    // A registered converter outlives the pass; registering null removes it so that it cannot
    // answer in a later test.
    void TearDown() override { RegisterTolerantConverter(kInt, kFloat, nullptr); }

    // Declared before pass, because members are built in order of declaration and pass is given
    // this tree and data.
    const StoredLayout stored = BuildStoredSample();
    TolerantReadPass pass{stored.tree, nullptr, stored.data.data(), StoredSize(stored), 0, "sample"};
    LogCapture capture;
};

TEST_F(TolerantFieldRead, AFieldStoredWithItsTypeIsReadInPlace) {
    // A converter is available here, so the address still being null afterwards shows that a
    // matching type does not use it.
    RegisterTolerantConverter(kInt, kFloat, &RecordConversion);
    int32_t count = 0;
    bool unconverted = false;
    EXPECT_TRUE(VisitTolerantField(
        pass, "count", kInt, &count, [&] { pass.ReadInt32(count); }, [&] { unconverted = true; }));
    EXPECT_EQ(5, count);
    EXPECT_EQ(nullptr, gConvertedTarget);
    EXPECT_FALSE(unconverted);
    ExpectStillInStep(pass, capture);
}

// The result is false and the callback does not run. Closing a field here would close the
// class-top field instead, and "after" would no longer be found.
TEST_F(TolerantFieldRead, AMissingFieldIsNotReadAndNotClosed) {
    float missing = 1.5f;
    bool read = false;
    EXPECT_FALSE(VisitTolerantField(pass, "missing", kFloat, &missing, [&] { read = true; }));
    EXPECT_FALSE(read);
    EXPECT_EQ(1.5f, missing);
    ExpectStillInStep(pass, capture);
}

// The stored int 7 reaches the float as 7 through the converter, which gets the address of weight
// itself; the read callback is for matching types and stays out.
TEST_F(TolerantFieldRead, AFieldOfAnotherTypeGoesToItsConverterWithTheTarget) {
    RegisterTolerantConverter(kInt, kFloat, &RecordConversion);
    float weight = 0.5f;
    bool read = false;
    EXPECT_TRUE(VisitTolerantField(pass, "weight", kFloat, &weight, [&] { read = true; }));
    EXPECT_FALSE(read);
    EXPECT_EQ(&weight, gConvertedTarget);
    EXPECT_EQ(7.f, weight);
    ExpectStillInStep(pass, capture);
}

// The stored int does not fit a float in any case, so the read callback must not run, yet the
// field counts as present. What varies is whether a converter is registered, whether a null target
// rules it out, and whether an unconverted callback is given.
TEST(TolerantField, WithoutAConverterAFieldOfAnotherTypeIsPassedOverOrReadUnconverted) {
    const StoredLayout stored = BuildStoredSample();
    struct Case {
        const char* what;
        bool registered;
        bool nullTarget;
        bool withUnconverted;
    } cases[] = {
        {"none registered: passed over", false, false, false},
        {"none registered: the unconverted read", false, false, true},
        {"a null target asks for none", true, true, false},
        {"a null target takes the unconverted read", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew in each round, with null removing what the round before left.
        RegisterTolerantConverter(kInt, kFloat, c.registered ? &RecordConversion : nullptr);
        gConvertedTarget = nullptr;
        LogCapture capture;
        TolerantReadPass pass(stored.tree, nullptr, stored.data.data(), StoredSize(stored), 0, "sample");
        ASSERT_GT(pass.BeginField("Base", "SampleRecord", nullptr), 0);
        float weight = 0.5f;
        bool read = false;
        bool unconverted = false;
        void* target = c.nullTarget ? nullptr : &weight;
        const bool present =
            c.withUnconverted
                ? VisitTolerantField(
                      pass, "weight", kFloat, target, [&] { read = true; }, [&] { unconverted = true; })
                : VisitTolerantField(pass, "weight", kFloat, target, [&] { read = true; });
        EXPECT_TRUE(present);
        EXPECT_FALSE(read);
        EXPECT_EQ(nullptr, gConvertedTarget);
        EXPECT_EQ(0.5f, weight);
        // The fallback runs exactly when it was passed; the check below then shows that the field
        // was stepped over either way.
        EXPECT_EQ(c.withUnconverted, unconverted);
        ExpectStillInStep(pass, capture);
    }
    RegisterTolerantConverter(kInt, kFloat, nullptr);
}

} // namespace
