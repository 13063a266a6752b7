/*
 * Exercises the COM behaviour that model objects share, on small test blocks: the interfaces they
 * answer, their properties, the walk over children, events, comparison and calls by dispatch id. A
 * test unit owns three microphones, each with a filter, and a preset, and some calls on the unit
 * reach down this tree. Sinks are attached to an object with advise and record the events they
 * get. A failed call leaves its details in an error record, which the test collects with
 * takeErrorInfo right after it. Output variables often start with a wrong value, so a call that
 * writes nothing is noticed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/Variant.h"
#include "server/model/tests/TestBlocks.h"

namespace {

using namespace model_test;
using platform::com::Guid;
using platform::com::IDispatch;
using platform::com::IUnknown;

TEST(BaseObjTemplateTest, QueryInterfaceAnswersTheClassInterfaceAndItsCompanionsOnly) {
    auto mic = make<TestMic>();
    IDispatch* identity = mic->DispatchIdentity();
    struct Case {
        const char* what;
        Guid iid;
        HRESULT result;
    };
    const std::vector<Case> cases = {
        {"ITANDUMic", ITANDUMic::kIid, platform::com::S_OK},
        {"IDispatch", IDispatch::kIid, platform::com::S_OK},
        {"IUnknown", IUnknown::kIid, platform::com::S_OK},
        {"IConnectionPointContainer", platform::com::IConnectionPointContainer::kIid,
         platform::com::S_OK},
        {"ISupportErrorInfo", platform::com::ISupportErrorInfo::kIid, platform::com::S_OK},
        {"ITANDUBaseObj", ITANDUBaseObj::kIid, platform::com::E_NOINTERFACE},
        {"ITANDUChannel", ITANDUChannel::kIid, platform::com::E_NOINTERFACE},
        {"ITANDUChannelDragDrop", ITANDUChannelDragDrop::kIid, platform::com::E_NOINTERFACE},
        {"ITANDUFilter", ITANDUFilter::kIid, platform::com::E_NOINTERFACE},
        {"the event interface", DIID_ITANDUBaseObjEvents, platform::com::E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused request has to clear the pointer; starting from a non-null value makes that
        // visible.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(identity->QueryInterface(c.iid, &out), c.result);
        if (c.result == platform::com::S_OK) {
            // A void pointer has to be cast back to the very interface it was handed out as before
            // it becomes an IUnknown, because the bases of one object can lie at different
            // addresses. The class interface, IDispatch and IUnknown share the last branch.
            // Release gives back the reference that the successful query added.
            static_cast<IUnknown*>(
                c.iid == platform::com::IConnectionPointContainer::kIid
                    ? static_cast<IUnknown*>(
                          static_cast<platform::com::IConnectionPointContainer*>(out))
                : c.iid == platform::com::ISupportErrorInfo::kIid
                    ? static_cast<IUnknown*>(static_cast<platform::com::ISupportErrorInfo*>(out))
                    : static_cast<IUnknown*>(static_cast<IDispatch*>(out)))
                ->Release();
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
    // The class interface and IDispatch are one pointer.
    void* asMic = nullptr;
    void* asDispatch = nullptr;
    identity->QueryInterface(ITANDUMic::kIid, &asMic);
    identity->QueryInterface(IDispatch::kIid, &asDispatch);
    EXPECT_EQ(static_cast<IDispatch*>(static_cast<ITANDUMic*>(asMic)),
              static_cast<IDispatch*>(asDispatch));
    // Both queries added a reference of their own, even though they gave the same pointer.
    static_cast<ITANDUMic*>(asMic)->Release();
    static_cast<IDispatch*>(asDispatch)->Release();

    ComPtr<platform::com::ISupportErrorInfo> support;
    identity->QueryInterface(platform::com::ISupportErrorInfo::kIid, support.put());
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITANDUMic::kIid), platform::com::S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITANDUBaseObj::kIid), platform::com::S_FALSE);
}

TEST(BaseObjTemplateTest, ABlockMadeByAClientStandsAlone) {
    auto mic = make<TestMic>();
    // The start values are ones a block without a parent must not report, so each getter has to
    // overwrite its own; the raw 5 further down is neither 0 nor 1.
    eObjectType type = ID_TANDUNone;
    platform::UString name;
    EQuality quality = QUALITY_UNKNOWN;
    VariantBool hasComm{5};
    std::int32_t index = -1;
    ComPtr<IDispatch> parent(mic->DispatchIdentity());
    mic->get_TypeID(&type);
    mic->get_TypeName(&name);
    mic->get_Quality(&quality);
    mic->get_HasComm(&hasComm);
    mic->get_Index(&index);
    mic->get_Parent(&parent);
    EXPECT_EQ(type, ID_TANDUMIC);
    EXPECT_EQ(name, u"TANDUMic");
    EXPECT_EQ(quality, QUALITY_DEFAULT);
    EXPECT_EQ(hasComm.raw, 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(parent, nullptr);
}

TEST(BaseObjTemplateTest, ChildWalksGoFromTheNewestAndEndWithNone) {
    auto unit = make<TestUnit>();
    auto other = make<TestUnit>();
    std::int32_t count = 0;
    unit->get_ChildCount(&count);
    EXPECT_EQ(count, 4);

    ComPtr<IDispatch> child;
    unit->get_FirstChild(&child);
    // The preset was added last.
    EXPECT_EQ(child.get(), unit->preset->DispatchIdentity());
    std::vector<IDispatch*> visited;
    // The current child stays referenced until the next one is fetched, since the walk finds its
    // place by the object passed in.
    while (child) {
        visited.push_back(child.get());
        ComPtr<IDispatch> next;
        unit->get_NextChild(child.get(), &next);
        child = next;
    }
    // Newest first means the preset, then microphones 2, 1 and 0. The filters are absent because
    // they belong to the microphones, not to the unit.
    const std::vector<IDispatch*> expected = {
        unit->preset->DispatchIdentity(), unit->mics[2]->DispatchIdentity(),
        unit->mics[1]->DispatchIdentity(), unit->mics[0]->DispatchIdentity()};
    EXPECT_EQ(visited, expected);

    // Children of another unit, the unit itself, a client's object and none: no next.
    auto sink = makeSink();
    std::vector<IDispatch*> strangers = {other->mics[0]->DispatchIdentity(),
                                         unit->DispatchIdentity(), sink.get(), nullptr};
    // An object that is not a child ends the walk with S_OK and null instead of an error; next
    // starts non-null so that the clearing shows.
    for (IDispatch* stranger : strangers) {
        ComPtr<IDispatch> next(unit->DispatchIdentity());
        EXPECT_EQ(unit->get_NextChild(stranger, &next), platform::com::S_OK);
        EXPECT_EQ(next, nullptr);
    }

    ComPtr<IDispatch> parent;
    unit->get_Parent(&parent);
    EXPECT_EQ(parent, nullptr);
    unit->mics[0]->get_Parent(&parent);
    EXPECT_EQ(parent.get(), unit->DispatchIdentity());
    ComPtr<IDispatch> leafChild(unit->DispatchIdentity());
    unit->preset->get_FirstChild(&leafChild);
    EXPECT_EQ(leafChild, nullptr);
}

// A sink removes itself while the object is still raising the event. The first event must reach
// all three sinks, the second only the two that stayed, so the removal may neither skip a
// neighbour nor come into force late.
TEST(BaseObjTemplateTest, ASinkMayUnadviseItselfInsideAnEvent) {
    auto unit = make<TestUnit>();
    TestPreset& leaf = *unit->preset;
    IDispatch* object = leaf.DispatchIdentity();
    auto first = makeSink();
    auto leaving = makeSink();
    auto last = makeSink();
    advise(object, first.get());
    const std::uint32_t cookie = advise(object, leaving.get());
    advise(object, last.get());
    // Both start with the value the test rejects, so a handler that never runs fails the checks
    // below.
    HRESULT unadvised = platform::com::E_FAIL;
    bool underTreeLock = true;
    leaving->onEvent = [&] {
        // Client code runs in here and may call back into the object, so the tree lock must not be
        // held while events are raised.
        underTreeLock = CTreeLock::HeldByThisThread();
        unadvised = unadvise(object, cookie);
        // Back into the object while its event is being raised.
        EQuality quality;
        leaf.get_Quality(&quality);
    };

    leaf.SetQuality(QUALITY_CACHE, 1);
    EXPECT_EQ(unadvised, platform::com::S_OK);
    EXPECT_FALSE(underTreeLock);
    leaf.SetQuality(QUALITY_CURRENT, 1);
    EXPECT_EQ(first->Qualities(), (std::vector<EQuality>{QUALITY_CACHE, QUALITY_CURRENT}));
    EXPECT_EQ(leaving->Qualities(), std::vector<EQuality>{QUALITY_CACHE});
    EXPECT_EQ(last->Qualities(), (std::vector<EQuality>{QUALITY_CACHE, QUALITY_CURRENT}));
}

// A sink that refuses every call, as the stand-in of a vanished client does.
class FailingSink : public platform::com::ObjectRoot, public ITANDUBaseObjEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUBaseObjEventsSink>;
    int calls = 0;
    HRESULT DataChanged(EPropertyOrd) override {
        ++calls;
        return platform::com::E_FAIL;
    }
};

// The failing sink is attached before the good one, so giving up at an error could cost the good
// one its event; the caller still gets S_OK.
TEST(BaseObjTemplateTest, FireDataChangedCallsEverySinkDirectlyEvenPastAFailingOne) {
    auto mic = make<TestMic>();
    auto failing = make<FailingSink>();
    auto good = makeSink();
    advise(mic->DispatchIdentity(), failing.get());
    advise(mic->DispatchIdentity(), good.get());
    std::array<platform::com::Variant, 1> args{platform::com::Variant(PRP_GAIN)};
    EXPECT_EQ(mic->Invoke(ITANDUBaseObj::Dispid::FireDataChanged, platform::com::InvokeKind::Method,
                          args, nullptr),
              platform::com::S_OK);
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(good->Data(), std::vector<EPropertyOrd>{PRP_GAIN});
    // The failing sink stays until its client unadvises or its connection is run down.
    EXPECT_EQ(mic->Events().sinkCount(), 2u);
}

TEST(BaseObjTemplateTest, IsObjectDifferentTakesOnlyLiveServerObjects) {
    auto unit = make<TestUnit>();
    TestMic& mic = *unit->mics[0];
    VariantBool different{7};

    EXPECT_EQ(mic.get_IsObjectDifferent(nullptr, &different), platform::com::makeErrorResult(1));
    auto info = platform::com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, u"Other object is NULL.");
    // The error names the class's own interface and its program id, not the shared base interface.
    EXPECT_EQ(info->iid, ITANDUMic::kIid);
    EXPECT_EQ(info->source, u"TANDUServe.TANDUMIC.1");

    auto sink = makeSink();
    // The sink is a real COM object but no block of this server, so it gets a different message
    // from the one for null.
    EXPECT_EQ(mic.get_IsObjectDifferent(sink.get(), &different), platform::com::makeErrorResult(1));
    info = platform::com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, u"Bad Pointer.");

    EXPECT_EQ(mic.get_IsObjectDifferent(mic.DispatchIdentity(), &different), platform::com::S_OK);
    EXPECT_EQ(different.raw, 0);
    EXPECT_EQ(mic.get_IsObjectDifferent(unit->mics[1]->DispatchIdentity(), &different),
              platform::com::S_OK);
    // Two separate objects with equal settings are not different; the gain of 12 set next on one
    // of them is what changes the answer.
    EXPECT_EQ(different.raw, 0);
    unit->mics[1]->SetGain(12);
    mic.get_IsObjectDifferent(unit->mics[1]->DispatchIdentity(), &different);
    EXPECT_EQ(different.raw, 1);

    // An object that has gone is not found any more.
    IDispatch* gone = nullptr;
    {
        auto lost = make<TestMic>();
        gone = lost->DispatchIdentity();
    }
    // The microphone died with the scope above, so gone serves only as a key for the lookup and
    // must not be called through.
    EXPECT_EQ(CLiveObjects::Resolve(gone), nullptr);
}

TEST(BaseObjTemplateTest, DocumentNamePutKeepsTheWholeName) {
    auto unit = make<TestUnit>();
    std::u16string name = u"/";
    // With the slash this gives 201 characters, enough to show a cut at a shorter buffer.
    for (int i = 0; i < 200; ++i) name += static_cast<char16_t>(u'a' + i % 26);
    EXPECT_EQ(unit->put_DocumentName(name), platform::com::S_OK);
    platform::UString back;
    unit->get_DocumentName(&back);
    EXPECT_EQ(back, name);
    unit->put_DocumentName(u"/Caf\u00e9.q45");
    unit->get_DocumentName(&back);
    EXPECT_EQ(back, u"/Caf\u00e9.q45");
}

TEST(BaseObjTemplateTest, DefaultDownloadOffMakesEveryBlockSendOnTheNextConnection) {
    auto unit = make<TestUnit>();
    unit->connected = true;
    // Set on the unit only; the loop checks that the value reached the microphones.
    unit->put_DefaultDownload(VARIANT_FALSE);
    for (auto& mic : unit->mics) {
        VariantBool value{7};
        mic->get_DefaultDownload(&value);
        EXPECT_EQ(value.raw, 0);
    }
    // Gaining communication is what triggers the send: each microphone must have sent PRP_ALL
    // exactly once, and nothing before it.
    unit->SetHasComm(1);
    for (auto& mic : unit->mics) EXPECT_EQ(mic->sent, std::vector<EPropertyOrd>{PRP_ALL});
}

TEST(BaseObjTemplateTest, MetersGoDirectlyAndRequestsWalkTheChildrenWhenAsked) {
    auto unit = make<TestUnit>();
    unit->connected = true;
    auto sink = makeSink();
    advise(unit->mics[0]->DispatchIdentity(), sink.get());
    unit->mics[0]->FireMeterChanged(MT_INPUT, -20.5f);
    EXPECT_EQ(sink->Meters(), std::vector<EMeterType>{MT_INPUT});

    // The first flag decides whether the request goes down the tree: without it only the unit
    // counts one, with it the microphone and, one level deeper, its filter count one too.
    unit->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE);
    EXPECT_EQ(unit->requests, 1);
    EXPECT_EQ(unit->mics[0]->requests, 0);
    unit->SendComm(VARIANT_TRUE, VARIANT_FALSE);
    EXPECT_EQ(unit->requests, 2);
    EXPECT_EQ(unit->mics[0]->requests, 1);
    EXPECT_EQ(unit->mics[0]->filter->requests, 1);
    EXPECT_EQ(unit->mics[0]->ReportedQuality(), QUALITY_PENDING_DOWN);
}

// Clients can call by number, so these ids have to stay tied to the same members.
TEST(BaseObjTemplateTest, MembersAnswerAtTheirDispatchIds) {
    auto unit = make<TestUnit>();
    unit->mics[0]->SetGain(5);
    platform::com::Variant result;
    std::span<platform::com::Variant> none;
    ASSERT_EQ(unit->Invoke(55, platform::com::InvokeKind::PropertyGet, none, &result),
              platform::com::S_OK);
    EXPECT_EQ(result, platform::com::Variant(VariantBool{1}));
    ASSERT_EQ(unit->Invoke(60, platform::com::InvokeKind::PropertyGet, none, &result),
              platform::com::S_OK);
    EXPECT_EQ(result, platform::com::Variant(std::int32_t{4}));
    ASSERT_EQ(unit->Invoke(76, platform::com::InvokeKind::PropertyGet, none, &result),
              platform::com::S_OK);
    EXPECT_EQ(result, platform::com::Variant(unit->DispatchIdentity()));
    EXPECT_EQ(unit->Invoke(77, platform::com::InvokeKind::Method, none, nullptr),
              platform::com::S_OK);
    // The arguments stand in the order of the method's parameters, name first; the empty name
    // leads to the error below.
    std::array<platform::com::Variant, 2> open{platform::com::Variant(platform::UString()),
                                               platform::com::Variant(VARIANT_TRUE)};
    EXPECT_EQ(unit->Invoke(65, platform::com::InvokeKind::Method, open, nullptr),
              platform::com::makeErrorResult(2));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"No document name was specified to load.");
}

}  // namespace
