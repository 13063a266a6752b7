/*
 * Gives tests a small tree of blocks to run the object base on: a unit with microphones and a
 * preset, and a filter under each microphone. A common template supplies the record, its streaming
 * and its validity rule, and notes what the base asks it to send or request. The unit at the top
 * stands for the link: its connected flag decides whether a packet is kept or refused, and that
 * answer decides whether a block's quality goes to pending. Init builds the children and Shutdown
 * takes them off again in the opposite order to the base's own part. A recording sink and the
 * advise helpers cover the client's side of the events.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibNotImpl.h"
#include "platform/com/ComObject.h"
#include "server/model/TTANDUBaseObj.h"

// Small block and unit classes that exercise the object base and the template
// before the real blocks exist. Their record: label, gain (valid -1500..1500), mute,
// level, value and four raw bytes, streamed in that order.
namespace model_test {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::VARIANT_FALSE;
using platform::com::VARIANT_TRUE;
using platform::com::VariantBool;

// The initial values double as the defaults: SetDefaults assigns a fresh TestRecord, so a changed
// initialiser here changes what a reset block holds.
struct TestRecord {
    char label[17] = "BLOCK";
    std::int16_t gain = 0;
    std::uint8_t mute = 0;
    float level = 0.0f;
    std::int32_t value = 0;
    std::uint8_t bytes[4] = {1, 2, 3, 4};
};

// Stands outside the template so that blocks of different types share one count; a static member
// would count per type. A unit with its children built counts 8: itself, three microphones, their
// three filters and the preset. Atomic, since blocks may end on another thread than the one that
// made them.
inline std::atomic<int> liveBlocks{0};

// T is the final class, handed on to the object base, which is why inherited members are reached
// through this-> or a qualified name: the base depends on T and plain names are not looked up in
// it.
template <class T, class I, const platform::com::Guid& Clsid>
class TestBlockBase : public TTANDUBaseObj<T, I, Clsid> {
  public:
    using Base = TTANDUBaseObj<T, I, Clsid>;
    using typename CTANDUBaseObj::EPropertyOrd;
    using typename CTANDUBaseObj::PacketPtr;

    // Open to tests, which may set a field directly and so go round the base's setter and what it
    // does on a change.
    TestRecord record;
    // What SendProperty and RequestFromUnit were asked, in order.
    std::vector<EPropertyOrd> sent;
    // Counts requests with flag 0, also those whose packet could not be sent.
    int requests = 0;

    TestBlockBase() { ++liveBlocks; }
    ~TestBlockBase() override { --liveBlocks; }

    // Both ends are valid: 1500 passes and 1501 does not. Only the gain is judged; the other
    // fields may hold anything.
    bool IsDataValid() override { return record.gain >= -1500 && record.gain <= 1500; }
    void SetDefaults() override { record = TestRecord{}; }
    void RequestFromUnit(int flag) override {
        if (flag != 0) return;
        ++requests;
        // Quality goes to pending only when the packet was taken. With no connection the request
        // is still counted, but the quality stays as it was, since no answer can come.
        if (this->SendPacket(std::make_shared<kdp::CKDPBinPacket>(), 1))
            this->SetQuality(QUALITY_PENDING_DOWN, 1);
    }
    void SendProperty(EPropertyOrd ordinal) override {
        sent.push_back(ordinal);
        // The send is the left operand, so it is tried for each ordinal; only a whole record,
        // PRP_ALL, that was taken makes the quality pending. A single property such as PRP_GAIN is
        // sent and leaves the quality alone.
        if (this->SendPacket(std::make_shared<kdp::CKDPBinPacket>(), 2) && ordinal == PRP_ALL)
            this->SetQuality(QUALITY_PENDING_UP, 1);
    }
    // One walk over the fields serves sizing, reading and writing: operation is handed to the
    // Stream helpers, which do the work for each field. Keeping a single walk means the size, the
    // written form and the read form cannot drift apart. Returns the bytes of the fields that went
    // through.
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override {
        std::uint8_t* cursor = buffer;
        // Sizing is not bound by a buffer, so length is ignored and the largest 32-bit signed
        // value lets each field fit.
        std::int32_t remaining = operation == CTANDUBaseObj::kSizeOf ? 0x7FFFFFFF : length;
        // The loop adds up sizes but never moves cursor or remaining itself; that is left to the
        // helpers, which get both.
        std::int32_t total = 0;
        // A field that does not fit ends the stream: the fields after it stay.
        for (auto field : {0, 1, 2, 3, 4, 5}) {
            std::int32_t size = 0;
            // The order of the cases is the layout of the stream. Swapping two of them changes the
            // bytes, so a stream stored or expected in the old order would no longer match.
            switch (field) {
                case 0:
                    // The whole 17-byte array is given as the room for the text, not the length of
                    // the label in it.
                    size = CTANDUBaseObj::StreamText(operation, mode, cursor, remaining,
                                                     record.label, sizeof record.label);
                    break;
                case 1:
                    size =
                        CTANDUBaseObj::StreamShort(operation, mode, cursor, remaining, record.gain);
                    break;
                case 2:
                    size =
                        CTANDUBaseObj::StreamByte(operation, mode, cursor, remaining, record.mute);
                    break;
                case 3:
                    size = CTANDUBaseObj::StreamFloat(operation, mode, cursor, remaining,
                                                      record.level);
                    break;
                case 4:
                    size =
                        CTANDUBaseObj::StreamInt(operation, mode, cursor, remaining, record.value);
                    break;
                default:
                    // Also catches 5, the last number in the list. A new field needs a number in
                    // the list and a case of its own, or it would stream these bytes again.
                    size = CTANDUBaseObj::StreamBytes(operation, mode, cursor, remaining,
                                                      record.bytes, sizeof record.bytes);
                    break;
            }
            // Standing after the switch, this leaves the loop, while the breaks above leave only
            // the switch. The failed field is not added: if field 4 does not fit, the total covers
            // fields 0 to 3.
            if (size < 0) break;
            total += size;
        }
        return total;
    }

    // Sets the gain through the base's setter, as a block's property put does.
    int SetGain(std::int16_t gain) { return this->SetShortProperty(PRP_GAIN, record.gain, gain); }
    // Reads under the tree guard, so the value is not taken in the middle of a change made by a
    // thread that holds it.
    std::int16_t Gain() {
        CTreeGuard guard(*this);
        return record.gain;
    }
};

// The leaf of the test tree: it has no children and adds no state to the common record.
class TestFilter : public TestBlockBase<TestFilter, ITANDUFilter, CLSID_TANDUFilter> {
  public:
    static constexpr const char* kTypeName = "TANDUFilter";
    static constexpr eObjectType kTypeId = ID_TANDUFilter;

    // The filter members are the real filter's business.
    HRESULT get_Node(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Type(EFilterType*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Type(EFilterType) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Frequency(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Frequency(float) override { return platform::com::E_NOTIMPL; }
    HRESULT get_GainSlope(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_GainSlope(float) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Bandwidth(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Bandwidth(float) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Bypass(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Bypass(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT SetAll(EFilterType, float, float, float) override { return platform::com::E_NOTIMPL; }
};

// A block on the preset interface; its members are the real preset's business.
template <class T>
class TestPresetBase : public TestBlockBase<T, ITANDUPreset, CLSID_TANDUPreset> {
  public:
    using HRESULT = platform::com::HRESULT;
    HRESULT get_Name(platform::UString*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Name(const platform::UString&) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Description(platform::UString*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Description(const platform::UString&) override {
        return platform::com::E_NOTIMPL;
    }
    HRESULT get_PresetNo(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT get_HasPreset(platform::com::VariantBool*) override {
        return platform::com::E_NOTIMPL;
    }
};

// Ends the template chain by naming itself as T, so the base works with the final type.
class TestPreset : public TestPresetBase<TestPreset> {
  public:
    static constexpr const char* kTypeName = "Preset";
    static constexpr eObjectType kTypeId = ID_TANDUPreset;
};

// A microphone with one filter of its own at depth 3, like the real one.
class TestMic : public TestBlockBase<TestMic, ITANDUMic, CLSID_TANDUMic> {
  public:
    static constexpr const char* kTypeName = "TANDUMic";
    static constexpr eObjectType kTypeId = ID_TANDUMIC;

    // Null until Init and again after Shutdown; tests may use it only in between.
    ComPtr<ComObject<TestFilter>> filter;

    void Init() override {
        // The base is set up first, so the block is ready before a child is hung under it.
        TestBlockBase::Init();
        ComObject<TestFilter>::create(&filter);
        AddChild(filter.get(), 3, 32);
    }
    void Shutdown() override {
        // The test for null lets a block whose Init never made a filter shut down as well.
        if (filter) {
            // Taken out of the tree while the reference is still held; resetting first could leave
            // the tree with a pointer to a filter that is gone.
            RemoveChild(filter.get());
            filter.reset();
        }
        TestBlockBase::Shutdown();
    }
    // Nothing kept here is derived from the address, so a move needs no work.
    void OnAddressChanged() override {}

    // The channel members are the real microphone's business.
    HRESULT get_Name(platform::UString*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Name(const platform::UString&) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Channel(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Gain(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Gain(float) override { return platform::com::E_NOTIMPL; }
    HRESULT get_MeterStatus(EMeterType, EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_MeterStatus(EMeterType, EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Mute(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Mute(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Manufacturer(platform::UString*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Manufacturer(const platform::UString&) override { return platform::com::E_NOTIMPL; }
    HRESULT get_Model(platform::UString*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_Model(const platform::UString&) override { return platform::com::E_NOTIMPL; }
    HRESULT get_DeviceType(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_DeviceType(std::int16_t) override { return platform::com::E_NOTIMPL; }
    HRESULT get_AGC(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_AGC(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_AEC(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_AEC(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_NCSel(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_NCSel(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_CameraPreset(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_CameraPreset(std::int16_t) override { return platform::com::E_NOTIMPL; }
    HRESULT get_PhantomPower(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_PhantomPower(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_CoarseGain(ECoarseGain*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_CoarseGain(ECoarseGain) override { return platform::com::E_NOTIMPL; }
    HRESULT get_GatingMode(EAutoManual*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_GatingMode(EAutoManual) override { return platform::com::E_NOTIMPL; }
    HRESULT get_NC(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_NC(std::int16_t) override { return platform::com::E_NOTIMPL; }
    HRESULT get_SpeechLift(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_SpeechLift(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_GateThreshold(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_GateThreshold(std::int16_t) override { return platform::com::E_NOTIMPL; }
    // Refused although the block has a filter; tests reach it through the filter member.
    HRESULT get_GetFilter(std::int16_t, ComPtr<ITANDUFilter>*) override { return platform::com::E_NOTIMPL; }
    HRESULT get_HoldTime(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_HoldTime(float) override { return platform::com::E_NOTIMPL; }
    HRESULT get_SpeechLevel(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_SpeechLevel(std::int16_t) override { return platform::com::E_NOTIMPL; }
    HRESULT get_OffAttenuation(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_OffAttenuation(float) override { return platform::com::E_NOTIMPL; }
    HRESULT get_DecayRate(ERate*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_DecayRate(ERate) override { return platform::com::E_NOTIMPL; }
    HRESULT get_ChairmanMic(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_ChairmanMic(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_NLP(ENLPType*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_NLP(ENLPType) override { return platform::com::E_NOTIMPL; }
    HRESULT get_NumFilters(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT get_PAAdapt(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_PAAdapt(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_PushToTalk(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_PushToTalk(std::int16_t) override { return platform::com::E_NOTIMPL; }
    HRESULT get_PushToTalkThreshold(std::int16_t*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_PushToTalkThreshold(std::int16_t) override { return platform::com::E_NOTIMPL; }
    HRESULT get_AdaptiveAmbient(EOnOffToggle*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_AdaptiveAmbient(EOnOffToggle) override { return platform::com::E_NOTIMPL; }
    HRESULT get_AmbientLevel(float*) override { return platform::com::E_NOTIMPL; }
    HRESULT put_AmbientLevel(float) override { return platform::com::E_NOTIMPL; }
    HRESULT DefaultMic() override { return platform::com::E_NOTIMPL; }
};

// Units with three microphones (channels 1 to 3, added in that order) and a preset;
// its "connection" is a flag, and what it sends is kept.
template <class I, const platform::com::Guid& Clsid, eObjectType Type>
class TestUnitOf : public TestBlockBase<TestUnitOf<I, Clsid, Type>, I, Clsid> {
  public:
    using Base = TestBlockBase<TestUnitOf<I, Clsid, Type>, I, Clsid>;
    using typename Base::PacketPtr;
    // Only the Q45 type gets its own name; another type, TestQ47's included, reads "TANDUUnit".
    static constexpr const char* kTypeName = Type == ID_TANDUQ45 ? "TANDUQ45" : "TANDUUnit";
    static constexpr eObjectType kTypeId = Type;

    // Filled in channel order, so mics[0] is channel 1 and mics[2] is channel 3.
    std::vector<ComPtr<ComObject<TestMic>>> mics;
    ComPtr<ComObject<TestPreset>> preset;
    // Starts false: until a test sets it, SendPacket refuses each packet and no block goes to
    // pending through this unit.
    bool connected = false;
    std::vector<std::pair<PacketPtr, int>> packets;

    // The unit has its address from construction on, before Init hangs children under it and has
    // the microphones refresh theirs.
    TestUnitOf() { this->SetAddress(0, 0); }

    void Init() override {
        Base::Init();
        for (std::uint32_t channel = 1; channel <= 3; ++channel) {
            ComPtr<ComObject<TestMic>> mic;
            ComObject<TestMic>::create(&mic);
            this->AddChild(mic.get(), 1, channel);
            // Refreshed after AddChild, when the microphone has its place and channel under the
            // unit; before that there is no parent to take an address from.
            mic->RefreshAddress();
            // The local pointer ends with each pass, so this copy is what keeps a reference for
            // the unit.
            mics.push_back(mic);
        }
        ComObject<TestPreset>::create(&preset);
        // Uses the same two numbers, 1 and 1, as the first microphone, so these numbers alone do
        // not tell the two blocks apart.
        this->AddChild(preset.get(), 1, 1);
    }
    void Shutdown() override {
        // Each child leaves the tree before its reference is dropped, and the base is shut down
        // last, when no child is left under it.
        for (auto& mic : mics) this->RemoveChild(mic.get());
        mics.clear();
        if (preset) this->RemoveChild(preset.get());
        preset.reset();
        Base::Shutdown();
    }
    bool IsConnected() override { return connected; }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        // A refused packet is not kept, so packets holds exactly what a connected unit would have
        // sent, in order and with its priority.
        if (!connected) return false;
        packets.emplace_back(packet, priority);
        return true;
    }
};

// The unit interfaces' own members answer E_NOTIMPL here: these units test the base.
using TestUnit = TestUnitOf<ITANDUQ45NotImpl, CLSID_TANDUQ45, ID_TANDUQ45>;
using TestQ47 = TestUnitOf<ITANDUQ47NotImpl, CLSID_TANDUQ47, ID_TANDUQ47>;

// Returns the concrete class and not an interface, so tests can reach record, SetGain and the
// other members directly.
template <class T>
ComPtr<ComObject<T>> make() {
    ComPtr<ComObject<T>> object;
    ComObject<T>::create(&object);
    return object;
}

// A client's sink for _ITANDUBaseObjEvents that keeps what it got. `onEvent` runs
// inside each event, after it was recorded.
class RecordingSink : public platform::com::ObjectRoot, public ITANDUBaseObjEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUBaseObjEventsSink>;

    // Called without the lock and on the thread that delivers the event. Set it before the sink is
    // advised, as reading it is not guarded.
    std::function<void()> onEvent;

    HRESULT QualityChanged(EQuality quality) override {
        Record([&] { qualities.push_back(quality); });
        return platform::com::S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        Record([&] { data.push_back(ordinal); });
        return platform::com::S_OK;
    }
    // Only the meter's type is kept; the level is dropped.
    HRESULT MeterChanged(EMeterType type, float) override {
        Record([&] { meters.push_back(type); });
        return platform::com::S_OK;
    }

    // Returns a copy made under the lock, so a test can walk it while further events arrive; the
    // same holds for Data and Meters.
    std::vector<EQuality> Qualities() {
        std::lock_guard guard(mutex_);
        return qualities;
    }
    std::vector<EPropertyOrd> Data() {
        std::lock_guard guard(mutex_);
        return data;
    }
    std::vector<EMeterType> Meters() {
        std::lock_guard guard(mutex_);
        return meters;
    }
    // Waits until `count` DataChanged events have come (the pool delivers them on its
    // own threads).
    bool WaitForData(std::size_t count) {
        // Counts all events since the sink was made, not since this call: with two already in,
        // waiting for 2 returns at once. False means 20 seconds of real time passed.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return data.size() >= count; });
    }

  private:
    template <class F>
    void Record(F f) {
        {
            // The lock covers only the push. It has to be released before onEvent runs, since a
            // callback that calls Data() would otherwise lock a mutex its own thread already
            // holds.
            std::lock_guard guard(mutex_);
            f();
        }
        changed_.notify_all();
        if (onEvent) onEvent();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EQuality> qualities;
    std::vector<EPropertyOrd> data;
    std::vector<EMeterType> meters;
};

inline ComPtr<ComObject<RecordingSink>> makeSink() {
    return make<RecordingSink>();
}

// Advises `sink` on the object's _ITANDUBaseObjEvents; returns the cookie.
inline std::uint32_t advise(platform::com::IDispatch* object, platform::com::IUnknown* sink) {
    ComPtr<platform::com::IConnectionPointContainer> container;
    // The object must offer connection points and this event set, since each step uses the result
    // of the one before it.
    object->QueryInterface(platform::com::IConnectionPointContainer::kIid, container.put());
    ComPtr<platform::com::IConnectionPoint> point;
    container->FindConnectionPoint(DIID_ITANDUBaseObjEvents, &point);
    // Names this one connection on this one object; keep it, as unadvise needs it to end the
    // connection.
    std::uint32_t cookie = 0;
    point->Advise(sink, &cookie);
    return cookie;
}

// Finds the connection point afresh, so the cookie is all a test has to keep. The result is
// returned so that a test can also check a cookie that is refused.
inline HRESULT unadvise(platform::com::IDispatch* object, std::uint32_t cookie) {
    ComPtr<platform::com::IConnectionPointContainer> container;
    object->QueryInterface(platform::com::IConnectionPointContainer::kIid, container.put());
    ComPtr<platform::com::IConnectionPoint> point;
    container->FindConnectionPoint(DIID_ITANDUBaseObjEvents, &point);
    return point->Unadvise(cookie);
}

}  // namespace model_test
