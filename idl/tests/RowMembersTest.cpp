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
    struct Call {
        Call(std::string roadTaken, DispId at, double number = 0, UString text = {})
            : road(std::move(roadTaken)), dispid(at), putNumber(number), putText(std::move(text)) {}
        std::string road;
        DispId dispid;
        double putNumber;  // what a put brought
        UString putText;
        friend bool operator==(const Call&, const Call&) = default;
    };

    virtual ~RecordingRoad() = default;

    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    std::vector<Call> calls;

  protected:
    template <class V>
    HRESULT GetRow(DispId dispid, V* value) {
        calls.push_back({"GetRow", dispid});
        *value = static_cast<V>(2);
        return S_OK;
    }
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
};

// An object on the row members that answers the count and the name's put itself.
class RowObject : public ITestRows::RowMembers<RecordingRoad> {
  public:
    HRESULT get_Count(std::int16_t* value) override {
        *value = 9;
        return S_OK;
    }
    HRESULT put_Name(const UString&) override { return S_FALSE; }
};

TEST(RowMembers, EachPropertyTakesTheRoadOfItsKindAtItsDispid) {
    using Call = RecordingRoad::Call;
    struct Case {
        const char* what;
        DispId dispid;
        InvokeKind kind;
        Variant put;  // empty for a get
        HRESULT answer;
        Variant result;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"number get", 20, InvokeKind::PropertyGet, {}, S_OK, Variant(2.0f), {{"GetRow", 20}}},
        {"number put", 20, InvokeKind::PropertyPut, Variant(1.5f), S_OK, {}, {{"PutRow", 20, 1.5}}},
        {"text get",
         21,
         InvokeKind::PropertyGet,
         {},
         S_OK,
         Variant(UString(u"held")),
         {{"GetTextRow", 21}}},
        {"text put the object answers",
         21,
         InvokeKind::PropertyPut,
         Variant(UString(u"x")),
         S_FALSE,
         {},
         {}},
        {"enumeration get",
         22,
         InvokeKind::PropertyGet,
         {},
         S_OK,
         Variant(COLOUR_GREEN),
         {{"GetRow", 22}}},
        {"enumeration put",
         22,
         InvokeKind::PropertyPut,
         Variant(COLOUR_RED),
         S_OK,
         {},
         {{"PutRow", 22, 1.0}}},
        {"get the object answers",
         23,
         InvokeKind::PropertyGet,
         {},
         S_OK,
         Variant(std::int16_t{9}),
         {}},
        {"unsigned put",
         24,
         InvokeKind::PropertyPut,
         Variant(std::uint32_t{4000000000u}),
         S_OK,
         {},
         {{"PutRow", 24, 4000000000.0}}},
        {"unsigned get",
         24,
         InvokeKind::PropertyGet,
         {},
         S_OK,
         Variant(std::uint32_t{2}),
         {{"GetRow", 24}}},
        {"get with a parameter", 25, InvokeKind::PropertyGet, {}, E_NOTIMPL, {}, {}},
        {"VARIANT_BOOL get", 26, InvokeKind::PropertyGet, {}, E_NOTIMPL, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowObject object;
        Variant result;
        std::array<Variant, 1> put{c.put};
        std::array<Variant, 1> index{Variant(std::int16_t{1})};
        std::span<Variant> args;
        if (c.kind == InvokeKind::PropertyPut) args = put;
        if (c.dispid == 25) args = index;
        EXPECT_EQ(object.Invoke(c.dispid, c.kind, args, &result), c.answer);
        if (c.answer == S_OK && c.kind == InvokeKind::PropertyGet) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(object.calls, c.calls);
    }
}

TEST(RowMembers, LeftToRowsNamesWhatTheObjectDoesNotAnswerItself) {
    // The name's get is still the row's; the count is wholly the object's.
    EXPECT_EQ(RowObject::LeftToRows<RowObject>(),
              (std::vector<DispId>{ITestRows::Dispid::Level, ITestRows::Dispid::Name,
                                   ITestRows::Dispid::Colour, ITestRows::Dispid::Size}));
    EXPECT_EQ(RowObject::LeftToRows<ITestRows::RowMembers<RecordingRoad>>(),
              (std::vector<DispId>{ITestRows::Dispid::Level, ITestRows::Dispid::Name,
                                   ITestRows::Dispid::Colour, ITestRows::Dispid::Count,
                                   ITestRows::Dispid::Size}));
}

}  // namespace
}  // namespace TestLib
