// Property-name ids: equal texts share an id, ids count densely from 0 and keep their text, null
// and unknown ids are answered without entering anything, and a full table reports once.

#include "services/property_names/property_name_table.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

TEST(PropertyNameTable, EqualTextsShareOneIdAndIdsCountFromZeroWithoutGaps) {
    PropertyNameTable table(16);
    const int32_t colour = table.Intern("_Color");
    const int32_t texture = table.Intern("_MainTex");
    const int32_t colourAgain = table.Intern(std::string("_Color").c_str()); // another buffer, same text
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(texture, 1);
    EXPECT_EQ(colourAgain, colour);
    EXPECT_EQ(table.Intern("_color"), 2) << "texts compare byte-wise: case matters";
    EXPECT_EQ(table.Intern(""), 3) << "the empty text is a name like any other";
    // Five calls entered four names, since the repeated "_Color" added none.
    EXPECT_EQ(table.Count(), 4);
}

TEST(PropertyNameTable, TextsStayPutWhileTheTableGrows) {
    // The capacity must exceed the 3001 names entered here, or the later ones would be refused.
    PropertyNameTable table(4096);
    const int32_t first = table.Intern("_Glow");
    const char* text = table.Text(first);
    for (int i = 0; i < 3000; ++i)
        table.Intern(("_Name" + std::to_string(i)).c_str());
    // Compares the pointers, not the characters. Callers may keep a text while other names are
    // entered, which storage that moves on growth would break.
    EXPECT_EQ(table.Text(first), text) << "a text handed out never moves";
    EXPECT_STREQ(text, "_Glow");
    // "_Glow" took id 0, so "_Name" followed by N has id N + 1.
    EXPECT_STREQ(table.Text(2999 + 1), "_Name2999");
    EXPECT_EQ(table.Intern("_Name1234"), 1 + 1234);
}

TEST(PropertyNameTable, NullAndUnknownAreAnsweredWithoutEnteringAnything) {
    PropertyNameTable table(8);
    table.Intern("_Known");
    EXPECT_EQ(table.Intern(nullptr), kNoPropertyName);
    EXPECT_EQ(table.Find(nullptr), kNoPropertyName);
    EXPECT_EQ(table.Find("_Unknown"), kNoPropertyName);
    EXPECT_EQ(table.Find("_Known"), 0);
    // A negative id, the first id not yet given out, the table's capacity, and the general limit
    // for ids.
    const int32_t ids[] = {-1, 1, 8, kPropertyNameIdLimit};
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(table.Text(id), nullptr);
    }
    EXPECT_EQ(table.Count(), 1) << "looking up never enters a name";
}

TEST(PropertyNameTable, AFullTableReportsOnceAndStillAnswersItsNames) {
    // With room for two names, "c" is the first refused. It is tried again after "d" to show that
    // neither a new nor a repeated refusal adds a report.
    PropertyNameTable table(2);
    LogCapture capture;
    EXPECT_EQ(table.Intern("a"), 0);
    EXPECT_EQ(table.Intern("b"), 1);
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(table.Intern("c"), kNoPropertyName);
    EXPECT_EQ(table.Intern("d"), kNoPropertyName);
    EXPECT_EQ(table.Intern("c"), kNoPropertyName);
    EXPECT_EQ(capture.CountContaining("full"), 1u) << "one report however many names are refused";
    EXPECT_EQ(capture.Count(), 1u);
    // A full table still looks a name up before refusing it.
    EXPECT_EQ(table.Intern("b"), 1) << "names already held keep their ids";
    EXPECT_EQ(table.Find("c"), kNoPropertyName);
    EXPECT_EQ(table.Count(), 2);
}

TEST(PropertyNameTable, ANegativeCapacityTakesNoNames) {
    // A negative capacity acts like zero: the table can be made, and its first name is refused
    // with the same single report as in a full one.
    PropertyNameTable none(-5);
    LogCapture capture;
    EXPECT_EQ(none.Intern("a"), kNoPropertyName);
    EXPECT_EQ(capture.Count(), 1u);
}

TEST(ProcessPropertyNames, TheFreeFunctionsShareOneTable) {
    // The table is shared by the whole test program, so the id depends on what ran before and just
    // its range can be checked.
    const int32_t id = InternPropertyName("_ProcessWideName");
    ASSERT_GE(id, 0);
    EXPECT_LT(id, kPropertyNameIdLimit);
    EXPECT_EQ(InternPropertyName("_ProcessWideName"), id);
    EXPECT_EQ(FindPropertyName("_ProcessWideName"), id);
    EXPECT_STREQ(PropertyNameText(id), "_ProcessWideName");
    // This holds as long as no other test in the program interns that text.
    EXPECT_EQ(FindPropertyName("_NeverInterned"), kNoPropertyName);
    EXPECT_EQ(InternPropertyName(nullptr), kNoPropertyName);
    EXPECT_EQ(PropertyNameText(-1), nullptr);
}

} // namespace
