/*
 * Checks a numeric edit field's rules on plain values and strings, with no widget involved.
 * Setters apply limits and rounding and report whether the value moved and whether the text must
 * be rewritten. Text formats the current value with its unit, ReadText turns typed text back into
 * a number, and the static AcceptsChar judges a key from its arguments alone. The decimal
 * separator is passed in by the caller, so results do not depend on the system's locale.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "program/dialogs/controls/SpinEditRules.h"

namespace controls {
namespace {

// A case first brings a new object into its state through setup and then requests one value. The
// limits and steps must be in place before the request, because they are applied when it is made.
struct ValueCase {
    const char* name;
    std::function<void(SpinEditRules&)> setup;
    double requested;
    double expected;
};

TEST(SpinEditRulesTest, SettingAValueKeepsLimitsAndIncrements) {
    // The default maximum 0 together with a minimum of 0 means no limits, so a step can be tested
    // without a range. The returned lambda copies its captures, since the parameters are gone by
    // the time it runs.
    const auto incOnly = [](double increment, double max = 0) {
        return [=](SpinEditRules& r) {
            r.SetIncrement(increment);
            r.SetIncOnly(true);
            r.SetMaxValue(max);
        };
    };
    const auto shownWithout = [&](double increment) {
        return [=](SpinEditRules& r) {
            r.SetPrecision(0);
            incOnly(increment)(r);
        };
    };
    // Rounding takes the nearest multiple of the step, a half going to the even one: 4.5 / 3 = 1.5
    // gives 2 steps, or 6, and 155 / 10 = 15.5 gives 16 steps, or 160. For the step 1.0 / 3, 0.9
    // is 2.7 steps, which rounds to 3 steps, or 1.0.
    const ValueCase cases[] = {
        {"increment 1, half down to even", incOnly(1), 4.5, 4},
        {"increment 1, half up to even", incOnly(1), 5.5, 6},
        {"increment 3", incOnly(3), 4.5, 6},
        // The nearest multiple, 21, lies above the maximum: the nearest inside is 18.
        {"increment 3 under maximum 20", incOnly(3, 20), 25, 18},
        {"increment 3 rounding up past maximum 20", incOnly(3, 20), 19.9, 18},
        {"increment 10, maximum a multiple", incOnly(10, 2000), 155, 160},
        {"no limits take a large value", [](SpinEditRules&) {}, 1e6, 1e6},
        {"no limits take a large negative value", [](SpinEditRules&) {}, -1e6, -1e6},
        {"a maximum alone brings the minimum 0", [](SpinEditRules& r) { r.SetMaxValue(20); }, -5,
         0},
        {"above the maximum", [](SpinEditRules& r) { r.SetMaxValue(20); }, 25, 20},
        {"increment 0.1 leaves no residue", incOnly(0.1), 0.1 + 0.2, 0.3},
        // Fewer decimals shown than the step has: the value still keeps the step's,
        // or the arrows could never leave 2.
        {"increment 0.5 shown without decimals", shownWithout(0.5), 2.5, 2.5},
        {"increment 0.1 shown without decimals", shownWithout(0.1), 0.1 + 0.2, 0.3},
        {"an increment finer than any decimals shown", incOnly(1e-10), 3e-10, 3e-10},
        {"an increment without a short decimal form", incOnly(1.0 / 3), 0.9, 1.0},
        {"below the minimum of a nullable field",
         [](SpinEditRules& r) {
             // A nullable field uses -1 as its empty value, so its range reaches down to -1
             // although the maximum alone would bring a minimum of 0.
             r.SetNullable(true);
             r.SetMaxValue(10);
         },
         -3, -1},
        {"a nullable field is not rounded into its limits",
         [](SpinEditRules& r) {
             // 1 / 3 rounds to 0 steps, and the result 0 stays there even though the minimum is 3.
             r.SetNullable(true);
             r.SetIncOnly(true);
             r.SetIncrement(3);
             r.SetMinValue(3);
             r.SetMaxValue(20);
         },
         1, 0},
    };
    for (const ValueCase& c : cases) {
        SpinEditRules rules;
        c.setup(rules);
        rules.SetValue(c.requested);
        EXPECT_DOUBLE_EQ(rules.Value(), c.expected) << c.name;
    }
}

// The result carries two separate answers: changed says that the value moved, rewrite says that
// the display has to be set again. A repeated value gives the second without the first.
TEST(SpinEditRulesTest, ChangesAreReportedOnlyWhenTheValueMoves) {
    SpinEditRules rules;
    EXPECT_TRUE(rules.SetValue(5).changed);
    const auto again = rules.SetValue(5);
    EXPECT_FALSE(again.changed);
    EXPECT_TRUE(again.rewrite) << "setting the same value restores the display";

    // A new limit pulls the value in and reports it; an unchanged limit does nothing.
    EXPECT_TRUE(rules.SetMaxValue(3).changed);
    EXPECT_DOUBLE_EQ(rules.Value(), 3);
    EXPECT_FALSE(rules.SetMaxValue(3).rewrite);

    // After a request for 0 the step reads 1, so there is something to divide by. A negative step
    // is kept with its sign.
    rules.SetIncrement(0);
    EXPECT_DOUBLE_EQ(rules.Increment(), 1.0);
    rules.SetIncrement(-0.5);
    EXPECT_DOUBLE_EQ(rules.Increment(), -0.5);

    // Switching IncOnly on rounds the current value.
    SpinEditRules rounded;
    // Without IncOnly the value 2.4 is stored as it is; the switch then rounds it with the default
    // step.
    rounded.SetValue(2.4);
    EXPECT_TRUE(rounded.SetIncOnly(true).changed);
    EXPECT_DOUBLE_EQ(rounded.Value(), 2);
}

TEST(SpinEditRulesTest, TextShowsPrecisionAndUnitOnItsSide) {
    SpinEditRules rules;
    EXPECT_EQ(rules.Text(u'.'), u"0.0");
    // The blank is part of the unit text, none is added between number and unit.
    rules.SetUnitText(u" dB");
    rules.SetValue(7);
    EXPECT_EQ(rules.Text(u'.'), u"7.0 dB");
    EXPECT_EQ(rules.Text(u','), u"7,0 dB");
    rules.SetPrecision(0);
    // With no decimals -0.3 rounds to a negative zero, which plain formatting would show as "-0".
    rules.SetValue(-0.3);
    EXPECT_EQ(rules.Text(u'.'), u"0 dB") << "no minus sign on a zero";

    SpinEditRules ratio;
    ratio.SetUnitText(u"1: ");
    // utaRight puts the unit in front of the number, while the default puts it behind.
    ratio.SetUnitTextAlignment(utaRight);
    ratio.SetPrecision(0);
    ratio.SetValue(4);
    EXPECT_EQ(ratio.Text(u'.'), u"1: 4");
    // NumberPart takes the length of the whole text and returns where the number starts and how
    // long it is. "1: 4" has 4 characters, 3 of them the unit in front, so the number starts at 3
    // and is 1 long.
    EXPECT_EQ(ratio.NumberPart(4), (std::pair<int, int>(3, 1)));
    EXPECT_EQ(rules.NumberPart(4), (std::pair<int, int>(0, 1)));
    // A text shorter than the unit gives length 0, not 0 - 3.
    EXPECT_EQ(rules.NumberPart(0), (std::pair<int, int>(0, 0)));

    SpinEditRules nullable;
    nullable.SetNullable(true);
    nullable.SetValue(-1);
    EXPECT_EQ(nullable.Text(u'.'), u"");
}

struct ReadCase {
    const char* name;
    std::u16string unit;
    TUnitTextAlignment alignment;
    std::u16string text;
    char16_t separator;
    double expected;
    bool failed;
};

TEST(SpinEditRulesTest, ReadingTypedText) {
    // Blanks around the number are ignored, and the unit may be missing or in another case. A
    // wrong separator fails instead of being skipped, so "2.5" is not taken for 25 where a comma
    // separates.
    const ReadCase cases[] = {
        {"unit in other case", u" dB", utaLeft, u"7 DB", u'.', 7, false},
        {"unit missing", u" dB", utaLeft, u"  -12.5 ", u'.', -12.5, false},
        {"unit on the right", u"1: ", utaRight, u"1: 4", u'.', 4, false},
        {"German separator", u"", utaLeft, u"2,5", u',', 2.5, false},
        {"a point where a comma separates", u"", utaLeft, u"2.5", u',', 9, true},
        {"letters", u" ms", utaLeft, u"abc", u'.', 9, true},
        {"only the unit", u" ms", utaLeft, u"ms", u'.', 9, true},
        {"plus sign and exponent", u"", utaLeft, u"+1e2", u'.', 100, false},
        {"a number out of range", u"", utaLeft, u"1e999", u'.', 9, true},
        {"not a number", u"", utaLeft, u"nan", u'.', 9, true},
        {"a second separator", u"", utaLeft, u"1.2.3", u'.', 9, true},
    };
    for (const ReadCase& c : cases) {
        SpinEditRules rules;
        // A failed reading returns the current value, which is why 9 is the expected value of the
        // failing cases.
        rules.SetValue(9);
        rules.SetUnitText(c.unit);
        rules.SetUnitTextAlignment(c.alignment);
        const SpinEditRules::Reading reading = rules.ReadText(c.text, c.separator);
        EXPECT_DOUBLE_EQ(reading.value, c.expected) << c.name;
        EXPECT_EQ(reading.failed, c.failed) << c.name;
    }

    // Empty text is no number, yet it has a meaning: the empty value -1 if the field is nullable,
    // otherwise what it already holds.
    SpinEditRules nullable;
    nullable.SetNullable(true);
    EXPECT_DOUBLE_EQ(nullable.ReadText(u"  ", u'.').value, -1) << "empty is the empty value";
    SpinEditRules plain;
    plain.SetValue(3);
    EXPECT_DOUBLE_EQ(plain.ReadText(u"", u'.').value, 3) << "empty is the current value";
}

// The text and selection are those before the key takes effect. Selected characters are about to
// be replaced.
struct CharCase {
    char16_t ch;
    std::u16string text;
    int selectionStart;
    int selectionLength;
    bool accepted;
};

TEST(SpinEditRulesTest, CharacterFilter) {
    // Signs and separators are judged against what remains after the selection is removed. In
    // "1.5" with 2 characters selected from index 1 only "1" remains, so a new separator is
    // welcome; with nothing selected it would be the second.
    const CharCase cases[] = {
        {u'5', u"12", 2, 0, true},    {u'a', u"", 0, 0, false},    {u' ', u"", 0, 0, false},
        {u'\b', u"12", 2, 0, true},   {u'\r', u"12", 2, 0, false}, {u'-', u"", 0, 0, true},
        {u'\x7f', u"12", 0, 0, true},  // what the Delete key carries on Linux desktops
        {u'-', u"12", 0, 0, true},    {u'-', u"12", 1, 0, false},  // not at the first position
        {u'-', u"-12", 0, 0, false},                               // a sign already there
        {u'+', u"-12", 0, 3, true},  // the sign is selected and replaced
        {u'-', u"+12", 0, 1, true},   {u'.', u"1.5", 3, 0, false}, {u'.', u"1.5", 1, 2, true},
        {u'.', u"15", 1, 0, true},    {u',', u"15", 1, 0, false},  // not the separator here
    };
    for (const CharCase& c : cases) {
        EXPECT_EQ(
            SpinEditRules::AcceptsChar(c.ch, c.text, c.selectionStart, c.selectionLength, u'.'),
            c.accepted)
            << "'" << static_cast<char>(c.ch) << "' into \""
            << std::string(c.text.begin(), c.text.end()) << "\" at " << c.selectionStart;
    }
    // The same two characters change roles once the comma is the separator.
    EXPECT_TRUE(SpinEditRules::AcceptsChar(u',', u"15", 1, 0, u','));
    EXPECT_FALSE(SpinEditRules::AcceptsChar(u'.', u"15", 1, 0, u','));
}

}  // namespace
}  // namespace controls
