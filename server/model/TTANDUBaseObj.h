#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/ObjectRoot.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Utf.h"
#include "server/core/service/FireEvent.h"
#include "server/core/text/TextConvert.h"
#include "server/model/BaseObjTexts.h"
#include "server/model/ConfigDocument.h"
#include "server/model/LiveObjects.h"
#include "server/model/ObjectClipboard.h"
#include "server/model/TANDUBaseObj.h"

namespace model_detail {

// ITANDUBaseObj's TestQuality (an automation member) and the base's TestQuality (a
// tree operation) share a name and differ in their result: the member is answered in
// a branch of its own, so neither hides the other. Below is what answers I beneath the
// base (its dispatch, and for a unit the generated members its rows answer), so that
// every member the base and its derived classes write themselves stands above it.
template <class I, class Below = platform::com::DispatchImpl<I>>
class TestQualityMember : public Below {
  public:
    platform::com::HRESULT TestQuality() override { return TestQualityMemberCall(); }

  protected:
    ~TestQualityMember() = default;
    virtual platform::com::HRESULT TestQualityMemberCall() = 0;
};

}  // namespace model_detail

// The automation shell of a block class T with dual interface I and class id Clsid:
// reference counting and QueryInterface (I, IDispatch, IConnectionPointContainer,
// ISupportErrorInfo and nothing else), the members of ITANDUBaseObj that every block
// interface inherits, the event source _ITANDUBaseObjEvents, error information, and
// the template parts of the base's operations.
//
// T declares `static constexpr const char* kTypeName` and `static constexpr
// TANDUServeLib::eObjectType kTypeId`, implements the rest of the base's pure
// operations and the members of I beyond ITANDUBaseObj, and is instantiated as
// platform::com::ComObject<T> (CreateInstance, or the class factory).
template <class T, class I, const platform::com::Guid& Clsid,
          class Below = platform::com::DispatchImpl<I>>
class TTANDUBaseObj : public platform::com::ObjectRoot,
                      public model_detail::TestQualityMember<I, Below>,
                      public platform::com::ConnectionPointContainerImpl<T>,
                      public platform::com::SupportErrorInfoImpl<I>,
                      public CTANDUBaseObj {
  public:
    using Interfaces = platform::com::InterfaceList<I, platform::com::IConnectionPointContainer,
                                                    platform::com::ISupportErrorInfo>;
    using HRESULT = platform::com::HRESULT;
    using IDispatch = platform::com::IDispatch;
    using VariantBool = platform::com::VariantBool;
    template <class U>
    using ComPtr = platform::com::ComPtr<U>;

    static constexpr const platform::com::Guid& kClsid = Clsid;

    // A new object with Init done; *out holds the creator's reference, which a parent's
    // AddChild joins with its own. E_OUTOFMEMORY when it cannot be made.
    static HRESULT CreateInstance(ComPtr<platform::com::ComObject<T>>* out) {
        return platform::com::ComObject<T>::create(out);
    }

    auto connectionPoints() { return std::array{&events_}; }
    platform::com::ConnectionPoint& Events() { return events_; }

    // Places `child` at the head of the child list at (depth, index); one counted
    // reference is held for it until it is removed.
    virtual void AddChild(CTANDUBaseObj* child, int depth, std::uint32_t index) {
        InsertChild(child, depth, index);
    }

    // Sets the error information (text, this class's interface and ProgID) and returns
    // 0x80040000 + code.
    HRESULT ReportError(const std::string& text, unsigned code) {
        const platform::com::CoClassInfo* coclass = TANDUServeLib::findCoClass(Clsid);
        std::string progId = coclass != nullptr ? std::string(coclass->progId) : std::string();
        if (!progId.empty()) progId += ".1";
        return ReportError(platform::decodeCp1252(text), code);
    }
    HRESULT ReportError(const platform::UString& text, unsigned code) {
        const platform::com::CoClassInfo* coclass = TANDUServeLib::findCoClass(Clsid);
        std::string progId = coclass != nullptr ? std::string(coclass->progId) : std::string();
        if (!progId.empty()) progId += ".1";
        return platform::com::reportError(text, static_cast<std::uint16_t>(code), I::kIid,
                                          platform::decodeCp1252(progId));
    }

    // ---- the template parts of the base's operations ----

    void AddRefObject() override { identity()->AddRef(); }
    void ReleaseObject() override { identity()->Release(); }
    bool TryAddRefObject() override {
        std::uint32_t count = this->refCount_.load(std::memory_order_relaxed);
        while (count > 0 && count < kDestroyedCount) {
            if (this->refCount_.compare_exchange_weak(count, count + 1,
                                                      std::memory_order_acq_rel)) {
                return true;
            }
        }
        return false;
    }
    IDispatch* DispatchIdentity() override { return identity(); }
    void GetTypeName(char* buffer, std::size_t size, eObjectType* typeId) override {
        if (buffer != nullptr && size > 0) {
            const std::size_t length = std::min(std::strlen(T::kTypeName), size - 1);
            std::memcpy(buffer, T::kTypeName, length);
            buffer[length] = '\0';
        }
        if (typeId != nullptr) *typeId = T::kTypeId;
    }
    void FireQualityChanged(EQuality quality) override {
        SetReportedQuality(quality);
        Raise(TANDUServeLib::ITANDUBaseObjEventsSink::Dispid::QualityChanged,
              {platform::com::Variant(quality)}, true, "QualityChanged");
    }
    void FireDataChanged(EPropertyOrd ordinal, int direct) override {
        Raise(TANDUServeLib::ITANDUBaseObjEventsSink::Dispid::DataChanged,
              {platform::com::Variant(ordinal)}, direct != 0, "DataChanged");
    }
    // MeterChanged, for the blocks that report meters; always direct.
    void FireMeterChanged(TANDUServeLib::EMeterType type, float value) {
        Raise(TANDUServeLib::ITANDUBaseObjEventsSink::Dispid::MeterChanged,
              {platform::com::Variant(type), platform::com::Variant(value)}, true, "MeterChanged");
    }

    // ---- ITANDUBaseObj ----

    HRESULT get_DocumentName(platform::UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = platform::utf8ToUtf16(DocumentName());
        return platform::com::S_OK;
    }
    // Whole, or refused as a save of that name would be; empty forgets the name.
    HRESULT put_DocumentName(const platform::UString& value) override {
        std::string path;
        if (CConfigDocument::Result refused = CConfigDocument::DocumentPath(value, path);
            !refused.ok())
            return Outcome(refused);
        SetDocumentName(std::move(path));
        return platform::com::S_OK;
    }
    HRESULT get_Quality(EQuality* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = ReportedQuality();
        return platform::com::S_OK;
    }
    HRESULT get_HasComm(VariantBool* value) override { return Flag(value, IsConnected()); }
    HRESULT get_HasDocument(VariantBool* value) override {
        return Flag(value, GetDocument() != nullptr);
    }
    HRESULT get_Dirty(VariantBool* value) override { return Flag(value, IsDirty()); }
    HRESULT get_CanPaste(VariantBool* value) override {
        return Flag(value, CanPasteFromClipboard(GetDepth(), 0));
    }
    HRESULT get_TypeName(platform::UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = charsToComText(TypeName().c_str());
        return platform::com::S_OK;
    }
    HRESULT get_TypeID(eObjectType* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = GetTypeID();
        return platform::com::S_OK;
    }
    HRESULT get_Index(std::int32_t* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = OwnIndex();
        return platform::com::S_OK;
    }
    HRESULT get_ChildCount(std::int32_t* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = ChildCount();
        return platform::com::S_OK;
    }
    HRESULT get_Parent(ComPtr<IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        value->reset();
        CTreeGuard guard(*this);
        CTANDUBaseObj* parent = GetParent();
        // A parent on its way out (its last reference gone) is no longer handed out.
        if (parent != nullptr && parent->TryAddRefObject())
            *value = ComPtr<IDispatch>::adopt(parent->DispatchIdentity());
        return platform::com::S_OK;
    }
    HRESULT get_FirstChild(ComPtr<IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        value->reset();
        if (CTANDUBaseObj* child = FirstChildAddRef())
            *value = ComPtr<IDispatch>::adopt(child->DispatchIdentity());
        return platform::com::S_OK;
    }
    HRESULT get_NextChild(IDispatch* prevChild, ComPtr<IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        value->reset();
        CTANDUBaseObj* previous = CLiveObjects::Resolve(prevChild);
        if (previous == nullptr) return platform::com::S_OK;
        CTANDUBaseObj* next = NextChildAddRef(previous);
        previous->ReleaseObject();
        if (next != nullptr) *value = ComPtr<IDispatch>::adopt(next->DispatchIdentity());
        return platform::com::S_OK;
    }
    HRESULT SaveDocument(const platform::UString& documentName, VariantBool) override {
        return Outcome(CConfigDocument::Save(*this, documentName));
    }
    HRESULT OpenDocument(const platform::UString& documentName,
                         VariantBool openForChildren) override {
        // Only VARIANT_TRUE asks for the descendants.
        return Outcome(CConfigDocument::Open(*this, documentName,
                                             openForChildren == platform::com::VARIANT_TRUE));
    }
    HRESULT SendComm(VariantBool sendChildren, VariantBool criticalData) override {
        CTANDUBaseObj::SendComm(sendChildren.isTrue() ? 1 : 0, criticalData.isTrue() ? 1 : 0);
        return platform::com::S_OK;
    }
    HRESULT ReceiveComm(VariantBool receiveChildren, VariantBool criticalData) override {
        CTANDUBaseObj::ReceiveComm(receiveChildren.isTrue() ? 1 : 0, criticalData.isTrue() ? 1 : 0);
        return platform::com::S_OK;
    }
    HRESULT Copy(VariantBool copyChildren, VariantBool clearFirst) override {
        const auto clipboard = ObjectClipboard::Current();
        if (clearFirst.isTrue() && clipboard) clipboard->RemoveAll();
        CopyToClipboard(GetDepth(), copyChildren.isTrue() ? 1 : 0);
        if (clipboard) clipboard->IsLoaded(1);
        ObjectClipboard::NotifyChanged();
        return platform::com::S_OK;
    }
    HRESULT Paste(VariantBool pasteChildren) override {
        if (const auto clipboard = ObjectClipboard::Current()) clipboard->IsLoaded(1);
        RefusedRecords refused;
        PasteFromClipboard(GetDepth(), pasteChildren.isTrue() ? 1 : 0, 0);
        if (!refused.Names().empty())
            return ReportError(kRecordsRefusedText + refused.Text(), kFailedCode);
        return platform::com::S_OK;
    }
    HRESULT FireDataChanged(EPropertyOrd propId) override {
        FireDataChanged(propId, 1);
        return platform::com::S_OK;
    }
    HRESULT PrioritizePending() override {
        CTANDUBaseObj::PrioritizePending(0, 0, 0, 0, 0, 3);
        return platform::com::S_OK;
    }
    HRESULT OpenDefault(VariantBool defaultChildren, VariantBool updateRemote) override {
        CTANDUBaseObj::OpenDefault(defaultChildren.isTrue() ? 1 : 0, updateRemote.isTrue() ? 1 : 0);
        return platform::com::S_OK;
    }
    HRESULT get_IsDataValid(VariantBool* value) override {
        CTreeGuard guard(*this);
        return Flag(value, IsDataValid());
    }
    HRESULT get_IsObjectDifferent(IDispatch* other, VariantBool* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        if (other == nullptr) return ReportError(kOtherObjectNullText, kFailedCode);
        CTANDUBaseObj* object = CLiveObjects::Resolve(other);
        if (object == nullptr) return ReportError(kBadPointerText, kFailedCode);
        // The other object's stream is taken under its own tree's lock, this one's
        // comparison under this tree's: never both at once.
        const std::unique_ptr<CMemObj> stream = object->SaveToMemObj(nullptr, kDocumentMode);
        object->ReleaseObject();
        *value = VariantBool{
            static_cast<std::int16_t>(MatchesMemObj(stream.get(), kDocumentMode) ? 0 : 1)};
        return platform::com::S_OK;
    }
    HRESULT get_DefaultDownload(VariantBool* value) override {
        return Flag(value, !SendOnConnect());
    }
    HRESULT put_DefaultDownload(VariantBool value) override {
        SetDefaultDownload(value.isTrue() ? 1 : 0);
        return platform::com::S_OK;
    }
    HRESULT get_GetDispatch(ComPtr<IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = ComPtr<IDispatch>(identity());
        return platform::com::S_OK;
    }
    HRESULT TestQualityMemberCall() override {
        CTANDUBaseObj::TestQuality();
        return platform::com::S_OK;
    }

    // The base's operations of the same names stay in reach beside the members.
    using CTANDUBaseObj::FireDataChanged;
    using CTANDUBaseObj::OpenDefault;
    using CTANDUBaseObj::PrioritizePending;
    using CTANDUBaseObj::ReceiveComm;
    using CTANDUBaseObj::SendComm;

  protected:
    TTANDUBaseObj() : TTANDUBaseObj(TANDUServeLib::DIID_ITANDUBaseObjEvents) {}
    // Units raise their events on _ITANDUSiteEvents, whose first two events are the same.
    explicit TTANDUBaseObj(const platform::com::Guid& eventsIid)
        : events_(*identity(), objectLock(), eventsIid) {}
    ~TTANDUBaseObj() override = default;

    // Creation: Init inside the creator's first reference, then the object is live.
    HRESULT finalConstruct() {
        Init();
        CLiveObjects::Add(identity(), this);
        return platform::com::S_OK;
    }
    // Destruction: no longer found by clients or packets, sinks dropped, then the
    // class's Shutdown.
    void finalRelease() {
        CLiveObjects::Remove(identity());
        DetachPacketSource();
        events_.clear();
        Shutdown();
    }

    IDispatch* identity() { return static_cast<I*>(this); }

    // Raises one event: directly on each sink, or through the event pool. Held back
    // while this thread holds a tree lock; an object being destroyed raises nothing.
    void Raise(platform::com::DispId dispId, std::vector<platform::com::Variant> args, bool direct,
               const char* name) {
        if (!TryAddRefObject()) return;
        ComPtr<IDispatch> keep = ComPtr<IDispatch>::adopt(identity());
        CTreeLock::Deliver([this, keep, dispId, args = std::move(args), direct, name]() mutable {
            if (direct) {
                events_.fire(dispId, args);
            } else {
                events_.forEachSink(
                    [&](IDispatch* sink) { ::FireEvent(sink, dispId, args, name); });
            }
        });
    }

  private:
    static HRESULT Flag(VariantBool* value, bool flag) {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = VariantBool{static_cast<std::int16_t>(flag ? 1 : 0)};
        return platform::com::S_OK;
    }
    HRESULT Outcome(const CConfigDocument::Result& result) {
        if (result.ok()) return platform::com::S_OK;
        return result.named.empty() ? ReportError(result.message, result.code)
                                    : ReportError(result.named, result.code);
    }

    platform::com::ConnectionPoint events_;
};
