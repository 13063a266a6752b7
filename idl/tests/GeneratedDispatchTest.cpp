/*
 * Exercises the whole road of a late-bound call inside one process. The fixture gets a CTestItem
 * from a class table, and the tests call it through a proxy that knows only its IDispatch, so
 * arguments and results pass through Variants in both directions. Events go the other way, from
 * the item's connection point to a CTestSink that records them. Raw Invoke calls cover what the
 * proxy's typed methods cannot express, such as wrong types or argument counts. Every test starts
 * with a new item, so no state carries over.
 */
#include <gtest/gtest.h>

#include "idl/TestLib.h"
#include "idl/TestLibProxy.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/ISupportErrorInfo.h"

// The generator's output for every parameter form, on a test class created through
// its class factory and called through the generated proxy.

namespace TestLib {
namespace {

using namespace platform::com;

// Also the source text of the errors that refuse() reports; the error test compares against it.
constexpr char16_t kProgId[] = u"TestServe.TestItem";

// Each member stands for one form of parameter and does very little, so a wrong value in a test
// points to the conversion and not to the item.
class CTestItem : public ObjectRoot,
                  public DispatchImpl<ITestItem>,
                  public ConnectionPointContainerImpl<CTestItem>,
                  public SupportErrorInfoImpl<ITestItem> {
  public:
    using Interfaces = InterfaceList<ITestItem, IConnectionPointContainer, ISupportErrorInfo>;

    // Hands the container base the addresses of the item's points; a further connection point has
    // to be added here to be found.
    auto connectionPoints() { return std::array{&events_}; }
    // The tests throw away their cookies and never unadvise, so the sinks are let go here.
    void finalRelease() { events_.clear(); }

    HRESULT get_Id(std::int32_t* value) override {
        *value = 7;
        return S_OK;
    }
    HRESULT get_Label(std::int16_t slot, UString* value) override {
        // Slots count from 1 and the array from 0: slot 2 is labels_[1], and 0 or 3 is refused
        // before the array is touched.
        if (slot < 1 || slot > 2) return refuse();
        *value = labels_[slot - 1];
        return S_OK;
    }
    HRESULT put_Label(std::int16_t slot, const UString& value) override {
        if (slot < 1 || slot > 2) return refuse();
        labels_[slot - 1] = value;
        // Fired after the store, so a sink that reads the label back gets the new text. A refused
        // slot fires nothing.
        ITestEventsFire::Changed(events_, slot, value);
        return S_OK;
    }
    HRESULT Measure(std::int16_t channel, float* level, ETestColour* colour,
                    VariantBool* value) override {
        *level = channel * 1.5f;
        *colour = COLOUR_GREEN;
        *value = VariantBool{1};
        return S_OK;
    }
    HRESULT Swap(STestCell* cell) override {
        // One method shows both directions: the caller's record goes in and the previous one comes
        // out, so a second call returns what the first one sent.
        std::swap(*cell, cell_);
        return S_OK;
    }
    HRESULT get_Row(std::int16_t row, std::vector<float>* value) override {
        // Leaves *value alone, so the caller can check that its variable is not overwritten.
        if (row != 0) return S_FALSE;  // no value
        *value = {-65.f, 0.5f, 20.f};
        return S_OK;
    }
    HRESULT Link(ITestItem* other, ComPtr<ITestItem>* value) override {
        *value = other;
        return S_OK;
    }
    HRESULT Echo(const Variant& any, Variant* value) override {
        *value = any;
        return S_OK;
    }
    HRESULT get_Codes(std::vector<std::int16_t>* value) override {
        *value = codes_;
        return S_OK;
    }
    HRESULT put_Codes(const std::vector<std::int16_t>& value) override {
        codes_ = value;
        return S_OK;
    }
    HRESULT Raise(std::int32_t what, ETestColour colour) override {
        // Packs both arguments into one number so that the sink can show them: 4 with COLOUR_GREEN
        // arrives as 42.
        ITestEventsFire::Changed(events_, what * 10 + colour, u"raised");
        return S_OK;
    }
    HRESULT get_Port(std::uint32_t* value) override {
        *value = port_;
        return S_OK;
    }
    HRESULT get_Flags(std::uint8_t mask, std::uint8_t* value) override {
        *value = static_cast<std::uint8_t>(flags_ & mask);
        return S_OK;
    }
    HRESULT put_Flags(std::uint8_t mask, std::uint8_t value) override {
        // Changes only the bits under the mask: from 0, mask 0x0F and value 0xFF give 0x0F.
        flags_ = static_cast<std::uint8_t>((flags_ & ~mask) | (value & mask));
        ITestEventsFire::Sized(events_, port_, flags_);
        return S_OK;
    }
    // Fills the levels of the first rows; everything else stays as the caller passed it.
    HRESULT get_Fill(std::int16_t rows, STestCell* value) override {
        // Zero rows is allowed and writes only Size; three would run past the record's rows and is
        // refused.
        if (rows < 0 || rows > 2) return refuse();
        for (std::int16_t row = 0; row < rows; ++row) {
            // Every level tells its own place: row 1, column 2 gets 12.
            for (std::size_t col = 0; col < 3; ++col) value->Levels[row][col] = row * 10.f + col;
        }
        // Above the signed 32-bit maximum, so a conversion through a signed type would show.
        value->Size = 0xFFFFFFF0u;
        return S_OK;
    }

    STestCell cell_{};
    // Public because the interface is only used to read it; the test stores its value straight
    // into the object.
    std::uint32_t port_ = 0;

  private:
    static HRESULT refuse() {
        // The 2 is the error code that callers see as makeErrorResult(2). get_Fill uses this as
        // well, with the same text about slots.
        return reportError(u"Slot must be 1 to 2.", 2, ITestItem::kIid, kProgId);
    }

    UString labels_[2];
    std::vector<std::int16_t> codes_;
    std::uint8_t flags_ = 0;
    // Shares the object's own lock. The cast picks one interface, since the class has several
    // interface bases.
    ConnectionPoint events_{*static_cast<ITestItem*>(this), objectLock(), DIID_ITestEvents};
};

// Keeps the events in order of arrival. Reset has no override, which lets a test send an event the
// sink does not handle.
class CTestSink : public ObjectRoot, public ITestEventsSink {
  public:
    using Interfaces = InterfaceList<ITestEventsSink>;

    HRESULT Changed(std::int32_t what, const UString& text) override {
        events.emplace_back(what, text);
        return S_OK;
    }
    HRESULT Sized(std::uint32_t size, std::uint8_t tag) override {
        sized.emplace_back(size, tag);
        return S_OK;
    }
    std::vector<std::pair<std::int32_t, UString>> events;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> sized;
};

class GeneratedDispatchTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on item_ being
    // set.
    void SetUp() override {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(ClassFactory<CTestItem>::create(&factory), S_OK);
        ASSERT_EQ(table_.registerClassObject(CLSID_TestItem, factory), S_OK);
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(table_.createInstance(CLSID_TestItem, &dispatch), S_OK);
        item_ = ITestItemProxy(dispatch);
    }

    // Uses EXPECT and not ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns one.
    std::uint32_t advise(IUnknown* sink) {
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(item_.dispatchPtr().as(&container), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(DIID_ITestEvents, &point), S_OK);
        std::uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        return cookie;
    }

    ClassTable table_;
    ITestItemProxy item_;
};

TEST_F(GeneratedDispatchTest, ProxyCallsMembersAndInheritedMembersByDispid) {
    std::int32_t id = 0;
    ASSERT_EQ(item_.get_Id(&id), S_OK);
    EXPECT_EQ(id, 7);

    ASSERT_EQ(item_.put_Label(2, u"Caf\u00e9"), S_OK);
    // The empty text is a value of its own: the later read has to replace the label already held
    // in the variable.
    ASSERT_EQ(item_.put_Label(1, u""), S_OK);
    UString label = u"unchanged";
    ASSERT_EQ(item_.get_Label(2, &label), S_OK);
    EXPECT_EQ(label, u"Caf\u00e9");
    ASSERT_EQ(item_.get_Label(1, &label), S_OK);
    EXPECT_EQ(label, u"");

    std::vector<std::int16_t> codes;
    ASSERT_EQ(item_.put_Codes({3, -4, 32767}), S_OK);
    ASSERT_EQ(item_.get_Codes(&codes), S_OK);
    EXPECT_EQ(codes, (std::vector<std::int16_t>{3, -4, 32767}));

    std::vector<float> row;
    ASSERT_EQ(item_.get_Row(0, &row), S_OK);
    EXPECT_EQ(row, (std::vector<float>{-65.f, 0.5f, 20.f}));
    // A marker that get_Row would never produce for row 0, so an overwritten variable is noticed.
    row = {1.f};
    EXPECT_EQ(item_.get_Row(1, &row), S_FALSE) << "S_FALSE stays apart from S_OK";
    EXPECT_EQ(row, (std::vector<float>{1.f})) << "an answer without a value leaves the variable";
}

TEST_F(GeneratedDispatchTest, OutParametersRecordsObjectsAndVariantsTravelBothWays) {
    float level = 0;
    ETestColour colour = COLOUR_NONE;
    VariantBool ok;
    ASSERT_EQ(item_.Measure(4, &level, &colour, &ok), S_OK);
    // Four times 1.5, which a float holds exactly, so plain equality is enough.
    EXPECT_EQ(level, 6.f);
    EXPECT_EQ(colour, COLOUR_GREEN);
    EXPECT_EQ(ok.raw, 1) << "a boolean result keeps its raw value";

    STestCell mine{};
    mine.Levels[1][2] = -12.5f;
    mine.Names = {u"left", u"right"};
    mine.Flag = VARIANT_TRUE;
    mine.Colour = COLOUR_RED;
    // A copy is needed because Swap overwrites `mine` with the item's record.
    const STestCell sent = mine;
    ASSERT_EQ(item_.Swap(&mine), S_OK);
    EXPECT_EQ(mine, STestCell{}) << "the in/out record comes back with the object's value";
    ASSERT_EQ(item_.Swap(&mine), S_OK);
    EXPECT_EQ(mine, sent) << "and the object kept the one sent";

    ITestItemProxy linked;
    ASSERT_EQ(item_.Link(item_.dispatch(), &linked), S_OK);
    EXPECT_EQ(linked.dispatch(), item_.dispatch());
    ASSERT_EQ(item_.Link(nullptr, &linked), S_OK);
    EXPECT_FALSE(linked);

    Variant echoed;
    ASSERT_EQ(item_.Echo(Variant(std::vector<UString>{u"a", u"\u00e9"}), &echoed), S_OK);
    EXPECT_EQ(echoed, Variant(std::vector<UString>{u"a", u"\u00e9"}));
}

TEST_F(GeneratedDispatchTest, UnsignedValuesKeepTheirRange) {
    // Goes round the proxy to the object itself. The static casts are valid only because the item
    // lives in this process and is known to be a CTestItem.
    auto* object = static_cast<CTestItem*>(static_cast<ITestItem*>(item_.dispatch()));
    object->port_ = 0xC800000Au;
    std::uint32_t port = 0;
    ASSERT_EQ(item_.get_Port(&port), S_OK);
    EXPECT_EQ(port, 0xC800000Au);
    std::vector<Variant> none;
    Variant result;
    // The proxy hides the Variant, so a raw call checks that the property travels as an unsigned
    // type.
    ASSERT_EQ(item_.dispatch()->Invoke(10, InvokeKind::PropertyGet, none, &result), S_OK);
    EXPECT_EQ(result.type(), VarType::UI4);

    ComPtr<ComObject<CTestSink>> sink;
    ASSERT_EQ(ComObject<CTestSink>::create(&sink), S_OK);
    advise(static_cast<ITestEventsSink*>(sink.get()));
    ASSERT_EQ(item_.put_Flags(0x0F, 0xFF), S_OK);
    std::uint8_t flags = 0;
    ASSERT_EQ(item_.get_Flags(&flags), S_OK) << "the mask takes its default 255";
    EXPECT_EQ(flags, 0x0F);
    ASSERT_EQ(item_.get_Flags(0x03, &flags), S_OK);
    EXPECT_EQ(flags, 0x03);
    EXPECT_EQ(sink->sized,
              (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{0xC800000Au, 0x0F}}));

    // One above the largest 8-bit value. As the only argument it is the value, and the mask takes
    // its default.
    std::vector<Variant> tooBig{Variant(std::int32_t{256})};
    EXPECT_EQ(item_.dispatch()->Invoke(11, InvokeKind::PropertyPut, tooBig, nullptr),
              DISP_E_OVERFLOW);
    // The mask comes first and the value last; -1 must be refused and not wrapped to 255.
    std::vector<Variant> negative{Variant(std::int32_t{1}), Variant(std::int32_t{-1})};
    EXPECT_EQ(item_.dispatch()->Invoke(11, InvokeKind::PropertyPut, negative, nullptr),
              DISP_E_OVERFLOW);

    STestCell cell{};
    cell.Size = 5;
    // Beyond the signed 8-bit maximum of 127, so a signed conversion would not return 200.
    cell.Tag = 200;
    ASSERT_EQ(fromVariant(toVariant(cell), cell), S_OK);
    EXPECT_EQ(cell.Tag, 200);
}

TEST_F(GeneratedDispatchTest, GetWithAnInOutValueFillsWhatTheCallerPassed) {
    STestCell cell{};
    cell.Levels[1][2] = -12.5f;
    cell.Names = {u"left", u"right"};
    cell.Tag = 9;
    ASSERT_EQ(item_.get_Fill(&cell), S_OK) << "one row by default";
    EXPECT_EQ(cell.Levels[0], (std::array<float, 3>{0.f, 1.f, 2.f}));
    EXPECT_EQ(cell.Levels[1][2], -12.5f) << "rows not filled stay as passed";
    EXPECT_EQ(cell.Names[1], u"right");
    EXPECT_EQ(cell.Tag, 9);
    EXPECT_EQ(cell.Size, 0xFFFFFFF0u);
    ASSERT_EQ(item_.get_Fill(2, &cell), S_OK);
    EXPECT_EQ(cell.Levels[1][2], 12.f);
    EXPECT_EQ(item_.get_Fill(3, &cell), makeErrorResult(2));
    // Clears the information left by the refused call, so it cannot be mistaken for that of a
    // later one.
    takeErrorInfo();
    EXPECT_EQ(item_.get_Fill(nullptr), E_POINTER);

    // Through Invoke: the value is the last argument and must be by reference; the
    // result stays empty.
    IDispatch* dispatch = item_.dispatch();
    Variant result;
    std::vector<Variant> byValue{toVariant(STestCell{})};
    EXPECT_EQ(dispatch->Invoke(12, InvokeKind::PropertyGet, byValue, &result), DISP_E_TYPEMISMATCH);
    // Zero rows changes only Size, which `cell` already holds from the earlier calls; that is why
    // the record read back equals it.
    std::vector<Variant> byRef{Variant(std::int16_t{0}), Variant::out(toVariant(cell))};
    ASSERT_EQ(dispatch->Invoke(12, InvokeKind::PropertyGet, byRef, &result), S_OK);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(byRef[1].byRef());
    STestCell back{};
    ASSERT_EQ(fromVariant(byRef[1], back), S_OK);
    EXPECT_EQ(back, cell);

    const platform::com::MemberInfo* fill = nullptr;
    for (const auto& member : ITestItem::typeInfo().members) {
        if (member.name == "Fill") fill = &member;
    }
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->kind, MemberKind::PropertyGet);
    // The record is listed as an in/out parameter and not as a result, so the getter has two
    // parameters and no result type.
    EXPECT_TRUE(fill->resultType.empty());
    ASSERT_EQ(fill->params.size(), 2u);
    EXPECT_EQ(fill->params[1].type, "STestCell");
    EXPECT_EQ(fill->params[1].direction, ParamDirection::InOut);
}

TEST_F(GeneratedDispatchTest, RefusalCarriesErrorInformation) {
    UString label;
    EXPECT_EQ(item_.get_Label(3, &label), makeErrorResult(2));
    // Taken before the next call through the proxy, because a successful call clears it, as the
    // end of this test shows.
    const auto info = takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, u"Slot must be 1 to 2.");
    EXPECT_EQ(info->source, kProgId);
    EXPECT_EQ(info->iid, ITestItem::kIid);

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(item_.dispatchPtr().as(&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITestItem::kIid), S_OK);
    // Only the interface given to SupportErrorInfoImpl is reported; the inherited one is not
    // included.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITestBase::kIid), S_FALSE);

    // A later successful call does not leave the old information behind.
    reportError(u"stale", 1, ITestItem::kIid, kProgId);
    std::int32_t id = 0;
    ASSERT_EQ(item_.get_Id(&id), S_OK);
    EXPECT_FALSE(takeErrorInfo());

    EXPECT_EQ(ITestItemProxy().get_Id(&id), E_POINTER);
}

TEST_F(GeneratedDispatchTest, EventsReachAdvisedSinks) {
    ComPtr<ComObject<CTestSink>> sink;
    ASSERT_EQ(ComObject<CTestSink>::create(&sink), S_OK);
    advise(static_cast<ITestEventsSink*>(sink.get()));
    ASSERT_EQ(item_.put_Label(1, u"Mic 1"), S_OK);
    // Arrives as 41: 4 * 10 plus a default colour of 1.
    ASSERT_EQ(item_.Raise(4), S_OK) << "the optional colour takes its default";
    ASSERT_EQ(item_.Raise(4, COLOUR_GREEN), S_OK);
    EXPECT_EQ(sink->events, (std::vector<std::pair<std::int32_t, UString>>{
                                {1, u"Mic 1"}, {41, u"raised"}, {42, u"raised"}}));
    // The sink ignores events it has no handler for.
    EXPECT_EQ(sink->Invoke(ITestEventsSink::Dispid::Reset, InvokeKind::Method, {}, nullptr), S_OK);
    // Unlike Reset, 99 is no member of the event interface at all, so it is an error and not
    // silently accepted.
    EXPECT_EQ(sink->Invoke(99, InvokeKind::Method, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(GeneratedDispatchTest, InvokeRefusesMalformedCalls) {
    IDispatch* dispatch = item_.dispatch();
    Variant result;
    // One call and the answer it must get; `what` is printed when the answer differs.
    struct Case {
        const char* what;
        DispId dispId;
        InvokeKind kind;
        std::vector<Variant> args;
        HRESULT expected;
    };
    // The out-of-range case uses 70000 because the row index is 16 bits wide and ends at 32767.
    // The text "0" checks that strings are not parsed into numbers. The cases that expect S_OK
    // mark the border of what is still accepted.
    const Case cases[] = {
        {"unknown DISPID", 99, InvokeKind::PropertyGet, {}, DISP_E_MEMBERNOTFOUND},
        {"put of a read-only property",
         1,
         InvokeKind::PropertyPut,
         {Variant(1)},
         DISP_E_MEMBERNOTFOUND},
        {"method call of a property put",
         2,
         InvokeKind::Method,
         {Variant(u"x")},
         DISP_E_MEMBERNOTFOUND},
        {"too many arguments", 1, InvokeKind::PropertyGet, {Variant(1)}, DISP_E_BADPARAMCOUNT},
        {"too few arguments",
         3,
         InvokeKind::Method,
         {Variant(std::int16_t{1})},
         DISP_E_BADPARAMCOUNT},
        {"text for a number", 5, InvokeKind::PropertyGet, {Variant(u"0")}, DISP_E_TYPEMISMATCH},
        {"number out of range", 5, InvokeKind::PropertyGet, {Variant(70000)}, DISP_E_OVERFLOW},
        {"out parameter not by reference",
         3,
         InvokeKind::Method,
         {Variant(std::int16_t{1}), Variant(), Variant::out()},
         DISP_E_TYPEMISMATCH},
        {"record of the wrong kind",
         4,
         InvokeKind::Method,
         {Variant::out(Variant(1.f))},
         DISP_E_TYPEMISMATCH},
        {"optional index left out", 2, InvokeKind::PropertyGet, {}, S_OK},
        {"optional index marked missing", 2, InvokeKind::PropertyGet, {Variant::missing()}, S_OK},
        {"getter asked for as a method too",
         1,
         InvokeKind::Method | InvokeKind::PropertyGet,
         {},
         S_OK},
    };
    for (const Case& c : cases) {
        // Invoke may write into its arguments, so each case gets a copy and the table stays
        // constant.
        std::vector<Variant> args = c.args;
        EXPECT_EQ(dispatch->Invoke(c.dispId, c.kind, args, &result), c.expected) << c.what;
    }

    // A put whose optional index is left out takes its value from the last argument.
    std::vector<Variant> put{Variant(u"slot one")};
    ASSERT_EQ(dispatch->Invoke(2, InvokeKind::PropertyPut, put, nullptr), S_OK);
    UString label;
    ASSERT_EQ(item_.get_Label(1, &label), S_OK);
    EXPECT_EQ(label, u"slot one");

    // A record field of the wrong size is refused and the record left as it was.
    STestCell cell{};
    Variant bad = toVariant(cell);
    // The Variant shares a constant record, so a copy is made to have one whose field can be
    // replaced.
    auto record = std::make_shared<RecordValue>(**bad.getIf<std::shared_ptr<const RecordValue>>());
    record->fields[0] = Variant(std::vector<float>(5));
    // Set after the Variant was built, which still carries the old flag. If the refused conversion
    // had written part of the record, this value could be lost.
    cell.Flag = VARIANT_TRUE;
    EXPECT_EQ(fromVariant(Variant(std::shared_ptr<const RecordValue>(record)), cell),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(cell.Flag, VARIANT_TRUE);
}

}  // namespace
}  // namespace TestLib
