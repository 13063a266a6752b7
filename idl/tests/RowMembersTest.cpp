// The generated row members: each property a row can hold goes, through Invoke, to the
// row road of its kind at its own DISPID; what the object answers itself stays its own.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "idl/TestLibNotImpl.h"

namespace TestLib {
namespace {

using namespace platform::com;

// A row road that records what reaches it, as a block's framework would answer.
class RecordingRoad : public ITestRowsNotImpl {
  public:
    // One recorded arrival at a road. The defaults let an expectation name only what matters:
    // {"GetRow", 20} stands for number 0, empty text and index 0, which is what GetRow records.
    struct Call {
        Call(std::string roadTaken, DispId at, double number = 0, UString text = {}, int at2 = 0)
            : road(std::move(roadTaken)),
              dispid(at),
              putNumber(number),
              putText(std::move(text)),
              index(at2) {}
        std::string road;
        DispId dispid;
        double putNumber;  // what a put brought
        UString putText;
        int index;  // an address's place in its list
        // Compares member by member, the double exactly, so the put values in the tests are ones a
        // double holds without rounding, such as 1.5 and 4000000000.
        friend bool operator==(const Call&, const Call&) = default;
    };

    virtual ~RecordingRoad() = default;

    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    // The tests keep these objects on the stack, so the count is a constant and Release deletes
    // nothing.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    // In order of arrival. An empty list after an Invoke shows that no road was reached, which is
    // how the tests tell the object's own answer from a row's.
    std::vector<Call> calls;

  protected:
    // A template because one road serves several value types: the same 2 is expected back as 2.0f
    // at DISPID 20, COLOUR_GREEN at 22 and an unsigned 2 at 24.
    template <class V>
    HRESULT GetRow(DispId dispid, V* value) {
        calls.push_back({"GetRow", dispid});
        *value = static_cast<V>(2);
        return S_OK;
    }
    // Numeric kinds all arrive as a double, which holds any 32-bit integer exactly; an unsigned
    // 4000000000, too large for a signed 32-bit integer, is still recorded as 4000000000.0.
    HRESULT PutRow(DispId dispid, double value) {
        calls.push_back({"PutRow", dispid, value});
        return S_OK;
    }
    HRESULT GetTextRow(DispId dispid, UString* value) {
        calls.push_back({"GetTextRow", dispid});
        *value = u"held";
        return S_OK;
    }
    HRESULT PutTextRow(DispId dispid, const UString& value) {
        calls.push_back({"PutTextRow", dispid, 0, value});
        return S_OK;
    }
    HRESULT GetOnOffRow(DispId dispid, VariantBool* value) {
        calls.push_back({"GetOnOffRow", dispid});
        *value = VariantBool(true);
        return S_OK;
    }
    // Recorded as 1.0 or 0.0 so that an on/off put can share putNumber with the numeric road.
    HRESULT PutOnOffRow(DispId dispid, VariantBool value) {
        calls.push_back({"PutOnOffRow", dispid, value.isTrue() ? 1.0 : 0.0});
        return S_OK;
    }
    // The default of 1 covers an address that takes no index: DISPID 27 is recorded with index 1,
    // while DISPID 28 passes on the index its caller gave.
    HRESULT GetAddressRow(DispId dispid, UString* value, int index = 1) {
        calls.push_back({"GetAddressRow", dispid, 0, {}, index});
        *value = u"10.0.0.1";
        return S_OK;
    }
    HRESULT PutAddressRow(DispId dispid, const UString& value, int index = 1) {
        calls.push_back({"PutAddressRow", dispid, 0, value, index});
        return S_OK;
    }
};

// An object on the row members that answers the count and the name's put itself.
class RowObject : public ITestRows::RowMembers<RecordingRoad> {
  public:
    // Gives 9 where the road would give 2, so the result itself shows who answered. Nothing is
    // recorded in calls.
    HRESULT get_Count(std::int16_t* value) override {
        *value = 9;
        return S_OK;
    }
    // S_FALSE is a success code that RecordingRoad does not return, so seeing it from Invoke
    // proves this override ran. Only the put is overridden; reading the name still goes to
    // GetTextRow.
    HRESULT put_Name(const UString&) override { return S_FALSE; }
};

TEST(RowMembers, EachGetTakesTheRoadOfItsKindAtItsDispid) {
    struct Case {
        const char* what;
        DispId dispid;
        HRESULT answer;
        Variant result;
        std::vector<RecordingRoad::Call> calls;
    };
    const Case cases[] = {
        {"number", 20, S_OK, Variant(2.0f), {{"GetRow", 20}}},
        {"text", 21, S_OK, Variant(UString(u"held")), {{"GetTextRow", 21}}},
        {"enumeration", 22, S_OK, Variant(COLOUR_GREEN), {{"GetRow", 22}}},
        {"answered by the object", 23, S_OK, Variant(std::int16_t{9}), {}},
        {"unsigned", 24, S_OK, Variant(std::uint32_t{2}), {{"GetRow", 24}}},
        {"on/off", 26, S_OK, Variant(VariantBool(true)), {{"GetOnOffRow", 26}}},
        {"address", 27, S_OK, Variant(UString(u"10.0.0.1")), {{"GetAddressRow", 27, 0, {}, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so calls holds only what this one Invoke caused.
        RowObject object;
        Variant result;
        EXPECT_EQ(object.Invoke(c.dispid, InvokeKind::PropertyGet, {}, &result), c.answer);
        if (c.answer == S_OK) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(object.calls, c.calls);
    }
    // A property with a parameter is no row's either, but for an address's index.
    RowObject object;
    // DISPID 25 takes a parameter and belongs to no row, so it falls through to the
    // not-implemented answer without touching a road.
    std::array<Variant, 1> index{Variant(std::int16_t{1})};
    Variant result;
    EXPECT_EQ(object.Invoke(25, InvokeKind::PropertyGet, index, &result), E_NOTIMPL);
    EXPECT_TRUE(object.calls.empty());
    // 2 rather than 1, since 1 is also the road's default and would hide an index lost on the way.
    index[0] = Variant(std::int16_t{2});
    EXPECT_EQ(object.Invoke(28, InvokeKind::PropertyGet, index, &result), S_OK);
    EXPECT_EQ(result, Variant(UString(u"10.0.0.1")));
    EXPECT_EQ(object.calls, (std::vector<RecordingRoad::Call>{{"GetAddressRow", 28, 0, {}, 2}}));
}

TEST(RowMembers, EachPutTakesTheRoadOfItsKindAtItsDispid) {
    struct Case {
        const char* what;
        DispId dispid;
        Variant value;
        HRESULT answer;
        std::vector<RecordingRoad::Call> calls;
    };
    const Case cases[] = {
        {"number", 20, Variant(1.5f), S_OK, {{"PutRow", 20, 1.5}}},
        {"text answered by the object", 21, Variant(UString(u"x")), S_FALSE, {}},
        {"enumeration", 22, Variant(COLOUR_RED), S_OK, {{"PutRow", 22, 1.0}}},
        {"unsigned", 24, Variant(std::uint32_t{4000000000u}), S_OK, {{"PutRow", 24, 4000000000.0}}},
        {"on/off", 26, Variant(VariantBool(true)), S_OK, {{"PutOnOffRow", 26, 1.0}}},
        {"address",
         27,
         Variant(UString(u"10.0.0.2")),
         S_OK,
         {{"PutAddressRow", 27, 0, UString(u"10.0.0.2"), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowObject object;
        std::array<Variant, 1> args{c.value};
        // A put hands nothing back, so no result is passed.
        EXPECT_EQ(object.Invoke(c.dispid, InvokeKind::PropertyPut, args, nullptr), c.answer);
        EXPECT_EQ(object.calls, c.calls);
    }
    // One address of a list: the index, then the value.
    RowObject object;
    // Arguments go in declaration order, index before value: the 3 must end up in Call::index and
    // the text in putText.
    std::array<Variant, 2> args{Variant(std::int16_t{3}), Variant(UString(u"10.0.0.3"))};
    EXPECT_EQ(object.Invoke(28, InvokeKind::PropertyPut, args, nullptr), S_OK);
    EXPECT_EQ(
        object.calls,
        (std::vector<RecordingRoad::Call>{{"PutAddressRow", 28, 0, UString(u"10.0.0.3"), 3}}));
}

TEST(RowMembers, LeftToRowsNamesWhatTheObjectDoesNotAnswerItself) {
    // The name's get is still the row's; the count is wholly the object's.
    EXPECT_EQ(RowObject::LeftToRows<RowObject>(),
              (std::vector<DispId>{ITestRows::Dispid::Level, ITestRows::Dispid::Name,
                                   ITestRows::Dispid::Colour, ITestRows::Dispid::Size,
                                   ITestRows::Dispid::Ready, ITestRows::Dispid::Host,
                                   ITestRows::Dispid::Filter}));
    // Asked about the row members class itself, where nothing is overridden, the list gains Count.
    // Slot is in neither list because no row stands behind it.
    EXPECT_EQ(RowObject::LeftToRows<ITestRows::RowMembers<RecordingRoad>>(),
              (std::vector<DispId>{ITestRows::Dispid::Level, ITestRows::Dispid::Name,
                                   ITestRows::Dispid::Colour, ITestRows::Dispid::Count,
                                   ITestRows::Dispid::Size, ITestRows::Dispid::Ready,
                                   ITestRows::Dispid::Host, ITestRows::Dispid::Filter}));
}

// A framework whose lack answer records the DISPID it was asked for.
class LackingRoad : public RecordingRoad {
  protected:
    // Answers S_FALSE so that it can be told from the E_NOTIMPL that RowObject gives for the same
    // DISPID 25.
    HRESULT Lacked(DispId dispid) {
        calls.push_back({"Lacked", dispid});
        return S_FALSE;
    }
};
// LackedMembers sits directly on the road, whose Lacked it calls, and RowMembers goes on top.
// Members with a row are answered by the upper layer, and the rest fall to the lower one.
class LackingObject : public ITestRows::RowMembers<ITestRows::LackedMembers<LackingRoad>> {};

TEST(RowMembers, WhatNoRowAnswersTakesTheLackAnswerAtItsDispid) {
    LackingObject object;
    std::array<Variant, 1> index{Variant(std::int16_t{1})};
    Variant result;
    EXPECT_EQ(object.Invoke(25, InvokeKind::PropertyGet, index, &result), S_FALSE);
    // The put of an indexed property carries two arguments, index 1 and then value 4; the lack
    // answer is told only the DISPID, so both calls leave the same record.
    std::array<Variant, 2> put{Variant(std::int16_t{1}), Variant(std::int16_t{4})};
    EXPECT_EQ(object.Invoke(25, InvokeKind::PropertyPut, put, nullptr), S_FALSE);
    EXPECT_EQ(object.calls, (std::vector<RecordingRoad::Call>{{"Lacked", 25}, {"Lacked", 25}}));
    // Slot lacks both its get and its put but is listed once, because the list holds DISPIDs and
    // not accessors.
    EXPECT_EQ(LackingObject::LeftToLacks<LackingObject>(),
              (std::vector<DispId>{ITestRows::Dispid::Slot}));
}

}  // namespace
}  // namespace TestLib
