/*
 * Drives small COM test objects through generated interfaces, both by raw IDispatch::Invoke and
 * through the typed proxies, and checks that the two agree. A call enters at a DISPID, reaches
 * either an override in the test object or the not-implemented base, and comes back as an HRESULT
 * with a Variant result. Events travel the other way, from a connection point to an advised sink
 * that records them. The remaining tests check that an unsigned port and a record of arrays
 * survive conversion to and from Variant.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibNotImpl.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/ISupportErrorInfo.h"

// The server's own interfaces through the generated dispatch: a unit interface
// answers the members it inherits at their DISPIDs.

namespace TANDUServeLib {
namespace {

using namespace platform::com;

// Overrides just four members and leaves the others to the not-implemented base, so a call that is
// dispatched properly ends in S_OK or E_NOTIMPL. Interfaces lists the class interface but none of
// the interfaces it inherits from, and QueryInterface answers accordingly.
class CTestQ45 : public ObjectRoot,
                 public ITANDUQ45NotImpl,
                 public ConnectionPointContainerImpl<CTestQ45>,
                 public SupportErrorInfoImpl<ITANDUQ45> {
  public:
    using Interfaces = InterfaceList<ITANDUQ45, IConnectionPointContainer, ISupportErrorInfo>;

    auto connectionPoints() { return std::array{&events_}; }
    void finalRelease() { events_.clear(); }

    HRESULT get_TypeID(eObjectType* value) override {
        *value = ID_TANDUQ45;
        return S_OK;
    }
    HRESULT get_Quality(EQuality* value) override {
        *value = QUALITY_CURRENT;
        return S_OK;
    }
    // An empty name is refused with code 2, which the caller sees as 0x80040002, with the text and
    // source left behind as error info. The flag is ignored.
    HRESULT OpenDocument(const UString& name, VariantBool) override {
        if (name.empty()) {
            return reportError(u"No document name was specified to load.", 2, ITANDUQ45::kIid,
                               u"TANDUServe.TANDUQ45");
        }
        return S_OK;
    }
    HRESULT FireDataChanged(EPropertyOrd propId) override {
        ITANDUSiteEventsFire::DataChanged(events_, propId);
        return S_OK;
    }

  private:
    // The object has several interface bases, so the cast picks the one through which the
    // connection point refers to its owner.
    ConnectionPoint events_{*static_cast<ITANDUQ45*>(this), objectLock(), DIID_ITANDUSiteEvents};
};

// Keeps the ordinals in order of arrival, so a test can check both which events came and their
// sequence.
class CTestSiteSink : public ObjectRoot, public ITANDUSiteEventsSink {
  public:
    using Interfaces = InterfaceList<ITANDUSiteEventsSink>;
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        received.push_back(ordinal);
        return S_OK;
    }
    std::vector<EPropertyOrd> received;
};

// A value of the declared type, for calling any member with plausible arguments.
Variant sampleOf(std::string_view type) {
    if (type == "short") return Variant(std::int16_t{0});
    if (type == "float") return Variant(0.f);
    if (type == "VARIANT_BOOL") return Variant(VARIANT_FALSE);
    // Must not be empty: OpenDocument answers an empty name with an error, and the walk over the
    // members accepts only S_OK or E_NOTIMPL.
    if (type == "BSTR") return Variant(u"name");
    // Interface arguments are passed as null pointers; the prefix test spares a list of the
    // library's interface names.
    if (type == "IDispatch" || type.starts_with("ITANDU")) return Variant(ComPtr<IDispatch>());
    return Variant(std::int32_t{0});  // long and the enumerations
}

class ServerInterfacesTest : public ::testing::Test {
  protected:
    // A fatal assertion here keeps the test body from running with a null unit_.
    void SetUp() override { ASSERT_EQ(ComObject<CTestQ45>::create(&unit_), S_OK); }
    ComPtr<ComObject<CTestQ45>> unit_;
};

TEST_F(ServerInterfacesTest, Q45AnswersEveryInheritedMemberAtItsDispid) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(unit_.as(&dispatch), S_OK);
    std::size_t members = 0;
    // Starts at the interface's own member table and follows the base links until there is none,
    // so inherited members are called through the same dispatch pointer.
    for (const auto* level = &ITANDUQ45::typeInfo(); level; level = level->base) {
        for (const auto& member : level->members) {
            std::vector<Variant> args;
            for (const auto& param : member.params) {
                // An out parameter is wrapped around a sample of its own type, so the dispatch
                // gets a place to write that matches the declaration.
                Variant sample = sampleOf(param.type);
                args.push_back(param.direction == ParamDirection::In ? sample
                                                                     : Variant::out(sample));
            }
            const InvokeKind kind = member.kind == MemberKind::PropertyGet ? InvokeKind::PropertyGet
                                    : member.kind == MemberKind::PropertyPut
                                        ? InvokeKind::PropertyPut
                                        : InvokeKind::Method;
            Variant result;
            const HRESULT hr = dispatch->Invoke(member.dispId, kind, args, &result);
            // Reached: either the test object's own answer or the not-implemented one.
            EXPECT_TRUE(hr == E_NOTIMPL || hr == S_OK) << member.name << " " << std::hex << hr;
            ++members;
        }
    }
    // The exact total of 234 guards the loop itself: a lost member or a broken base link would
    // otherwise just mean fewer checks, all passing.
    EXPECT_EQ(members, 29u + 205u);

    ITANDUQ45Proxy q45(dispatch);
    // Starts at a value other than the expected one, so a get that left it untouched would fail.
    eObjectType type = ID_TANDUNone;
    ASSERT_EQ(q45.get_TypeID(&type), S_OK);
    EXPECT_EQ(type, ID_TANDUQ45);
    EQuality quality = QUALITY_UNKNOWN;
    ASSERT_EQ(q45.get_Quality(&quality), S_OK);
    EXPECT_EQ(quality, QUALITY_CURRENT);
    std::vector<Variant> none;
    Variant result;
    EXPECT_EQ(dispatch->Invoke(ITANDUQ45::Dispid::TypeID, InvokeKind::PropertyGet, none, &result),
              S_OK);
    // An enumeration travels as a 32-bit integer in a Variant; 13 is the value of ID_TANDUQ45.
    EXPECT_EQ(result, Variant(std::int32_t{13}));
    // The gaps of the unit's DISPIDs stay unanswered, and a unit takes no channel member
    // beyond its own.
    for (const DispId unused : {119, 123, 124, 136}) {
        EXPECT_EQ(dispatch->Invoke(unused, InvokeKind::PropertyGet, none, &result),
                  DISP_E_MEMBERNOTFOUND)
            << unused;
    }
    // E_NOTIMPL instead of DISP_E_MEMBERNOTFOUND shows that the number is known here, but as a
    // different member: a DISPID has meaning only within its own interface.
    EXPECT_EQ(dispatch->Invoke(ITANDUChannelDragDrop::Dispid::Manufacturer, InvokeKind::PropertyGet,
                               none, &result),
              E_NOTIMPL)
        << "DISPID 6 is the unit's ReportRate";
}

TEST_F(ServerInterfacesTest, QueryInterfaceAnswersTheClassInterfaceNotItsBases) {
    ComPtr<ITANDUQ45> own;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(unit_.as(&own), S_OK);
    ASSERT_EQ(unit_.as(&dispatch), S_OK);
    // ITANDUQ45 is itself the dispatch interface, so both queries must lead to the same pointer.
    EXPECT_EQ(static_cast<void*>(own.get()), static_cast<void*>(dispatch.get()));
    ComPtr<ITANDUUnitObj> unitObj;
    ComPtr<ITANDUBaseObj> baseObj;
    EXPECT_EQ(unit_.as(&unitObj), E_NOINTERFACE);
    EXPECT_EQ(unit_.as(&baseObj), E_NOINTERFACE);
}

TEST_F(ServerInterfacesTest, DefaultArgumentEventAndRefusalThroughTheProxy) {
    ComPtr<ComObject<CTestSiteSink>> sink;
    ASSERT_EQ(ComObject<CTestSiteSink>::create(&sink), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(unit_->FindConnectionPoint(DIID_ITANDUSiteEvents, &point), S_OK);
    std::uint32_t cookie = 0;
    // The cookie identifies this connection and is needed again for Unadvise at the end.
    ASSERT_EQ(point->Advise(static_cast<ITANDUSiteEventsSink*>(sink.get()), &cookie), S_OK);

    ITANDUQ45Proxy q45(ComPtr<IDispatch>(static_cast<ITANDUQ45*>(unit_.get())));
    // Called without an argument, the proxy supplies PRP_ALL, which is why that comes first in the
    // sink's list.
    ASSERT_EQ(q45.FireDataChanged(), S_OK);
    ASSERT_EQ(q45.FireDataChanged(PRP_GAIN), S_OK);
    // Checked straight after the calls, which works because the events are delivered before
    // FireDataChanged returns.
    EXPECT_EQ(sink->received, (std::vector<EPropertyOrd>{PRP_ALL, PRP_GAIN}));

    EXPECT_EQ(q45.OpenDocument(u"", VARIANT_TRUE), makeHResult(0x80040002u));
    const auto info = takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, u"No document name was specified to load.");
    EXPECT_EQ(info->source, u"TANDUServe.TANDUQ45");
    EXPECT_EQ(info->iid, IID_ITANDUQ45);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// A connection's port is the record's port as it is: for TCP the unit's address in
// network order, whatever its octets.
class CTestConnection : public ObjectRoot, public ITANDUConnectionNotImpl {
  public:
    using Interfaces = InterfaceList<ITANDUConnection>;
    HRESULT get_Port(std::uint32_t* value) override {
        *value = port;
        return S_OK;
    }
    std::uint32_t port = 0;
};

TEST(Connection, PortOfAnAddressWithAHighLastOctetIsNotNegative) {
    ComPtr<ComObject<CTestConnection>> connection;
    ASSERT_EQ(ComObject<CTestConnection>::create(&connection), S_OK);
    // High octets at both ends, so the top bit is set on any host.
    const std::uint8_t octets[] = {200, 0, 0, 200};
    // Copies the octets in memory order, without a byte swap. 200 is 0xC8, and the sequence reads
    // the same both ways, so port is 0xC80000C8 (3355443400) on little-endian and big-endian hosts
    // alike.
    std::memcpy(&connection->port, octets, sizeof octets);

    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(connection.as(&dispatch), S_OK);
    std::vector<Variant> none;
    Variant result;
    ASSERT_EQ(
        dispatch->Invoke(ITANDUConnection::Dispid::Port, InvokeKind::PropertyGet, none, &result),
        S_OK);
    EXPECT_EQ(result.type(), VarType::UI4);
    std::int32_t asSigned = 0;
    // 3355443400 is above the signed maximum of 2147483647, so the conversion must refuse it and
    // not wrap around.
    EXPECT_EQ(fromVariant(result, asSigned), DISP_E_OVERFLOW) << "never read back negative";

    std::uint32_t port = 0;
    ASSERT_EQ(ITANDUConnectionProxy(dispatch).get_Port(&port), S_OK);
    EXPECT_GT(port, 0x7FFFFFFFu);
    EXPECT_EQ(std::memcmp(&port, octets, sizeof octets), 0) << "the octets in network order";
}

TEST(Records, MatrixArrayRoundTripsAsAValue) {
    SMatrixArray matrix{};
    // One element is set in each matrix, at mirrored places, so swapping rows and columns would
    // move the value and fail the check.
    matrix.Status[31][0] = MTRX_GATED;
    matrix.Level[0][31] = -60.f;
    const Variant value = toVariant(matrix);
    EXPECT_EQ(value.type(), VarType::Record);
    const auto& record = **value.getIf<std::shared_ptr<const RecordValue>>();
    EXPECT_EQ(record.type, "SMatrixArray");
    ASSERT_EQ(record.fields.size(), 2u);
    // Row by row: [31][0] is element 31 * 32.
    EXPECT_EQ(record.fields[0].getIf<std::vector<std::int32_t>>()->at(31 * 32), MTRX_GATED);
    // [0][31] is element 0 * 32 + 31 = 31; stored column by column it would be at 992.
    EXPECT_EQ(record.fields[1].getIf<std::vector<float>>()->at(31), -60.f);
    SMatrixArray back{};
    ASSERT_EQ(fromVariant(value, back), S_OK);
    EXPECT_EQ(back, matrix);
    SMatrixLabels labels;
    // Both types are records, so the Variant's type alone cannot tell them apart; the conversion
    // has to look at which record it holds.
    EXPECT_EQ(fromVariant(value, labels), DISP_E_TYPEMISMATCH) << "records are not interchangeable";
}

}  // namespace
}  // namespace TANDUServeLib
