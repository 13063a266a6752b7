#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/text/UString.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/service/MemObj.h"
#include "server/core/service/MemObjCollection.h"
#include "server/model/TreeLock.h"

// The base of every unit and block object of the server: the object tree, the
// object's address, dirty and send-on-connect flags, communication state, data
// quality and its aggregation over the tree, clipboard, documents, snapshots,
// defaults, and the setters, stream helpers and update helpers the classes build on.
//
// All objects of one tree share one recursive lock (CTreeLock). Every operation here
// holds it; walks over children work on a list of counted references taken under it,
// so a child removed meanwhile stays alive until the walk is over. Events go out
// through CTreeLock::Deliver, after the lock is let go.
class CTANDUBaseObj {
  public:
    using EQuality = TANDUServeLib::EQuality;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using eObjectType = TANDUServeLib::eObjectType;
    using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

    static constexpr std::size_t kTypeNameSize = 32;
    static constexpr int kAddressLevels = 4;
    // An index that leaves the address level as it is.
    static constexpr std::uint32_t kNoIndex = 0xFFFF;

    // Serialize operations and modes.
    static constexpr int kSizeOf = 0;
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;
    static constexpr int kDocumentMode = 2;
    static constexpr int kClipboardMode = 3;

    static constexpr std::int32_t kAlreadyHasDocument = static_cast<std::int32_t>(0x80040001u);

    CTANDUBaseObj();
    virtual ~CTANDUBaseObj();
    CTANDUBaseObj(const CTANDUBaseObj&) = delete;
    CTANDUBaseObj& operator=(const CTANDUBaseObj&) = delete;

    // ---- virtual operations ----

    virtual std::shared_ptr<CMemObjCollection> GetDocument();
    virtual bool IsConnected();
    virtual void SetHasComm(int up);
    virtual bool GetHasComm();
    virtual bool IsDirty();
    virtual eObjectType GetTypeID();
    virtual CTANDUBaseObj* GetParent();
    // Objects handed in by clients are resolved through the live-object registry, so
    // the base never needs to probe memory: a live object is valid.
    virtual bool IsValid();
    virtual void TakeSnapshot(int recurse, int exceptType);
    virtual void RestoreSnapshot(int resend, int recurse, int exceptType, int fire);
    virtual void SetDefaultDownload(int value);
    virtual std::int32_t AttachDocument(const char* name,
                                        std::shared_ptr<CMemObjCollection> collection,
                                        int rootDepth);
    virtual void SetParent(CTANDUBaseObj* parent);
    virtual std::uint32_t GetAddressLevel(int level);
    virtual void RefreshAddress();
    virtual void SetAddress(int depth, std::uint32_t index);
    virtual int GetDepth();
    virtual void RemoveChild(CTANDUBaseObj* child);
    virtual void AddRefObject() = 0;
    virtual void ReleaseObject() = 0;
    virtual void OnAddressChanged() {}
    virtual void OnDetach() {}
    virtual bool IsDataValid() = 0;
    virtual void SetDefaults() = 0;
    virtual void FireDataChanged(EPropertyOrd ordinal, int direct) = 0;
    virtual void CopyToClipboard(int rootDepth, int recurse);
    virtual bool CanPasteFromClipboard(int rootDepth, int parentType);
    virtual void PasteFromClipboard(int rootDepth, int recurse, int parentType);
    // Fills the collection with the records of the object (and its descendants) and
    // nothing else; MarkSaved does the rest once the document is safely on disk.
    virtual void SaveToDocument(int rootDepth, int recurse,
                                const std::shared_ptr<CMemObjCollection>& collection);
    virtual void LoadFromDocument(int rootDepth, int recurse,
                                  const std::shared_ptr<CMemObjCollection>& collection);
    virtual void OpenDefault(int recurse, int updateRemote);
    virtual void RequestFromUnit(int flag) = 0;
    virtual void ReceiveComm(int children, int critical);
    virtual void SendComm(int children, int critical);
    virtual bool HandlePacket(const PacketPtr& packet);
    virtual bool HandlePacketChildren(const PacketPtr& packet);
    virtual void SendProperty(EPropertyOrd ordinal) = 0;
    virtual bool SendPacket(const PacketPtr& packet, int priority);
    virtual std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel,
                                           int subKey, int mark);
    virtual void SetQuality(EQuality quality, int tellParent);
    virtual void OnChildQualityChanged(EQuality quality);
    virtual void FireQualityChanged(EQuality quality) = 0;
    virtual EQuality RecalcQuality();
    virtual EQuality TestQuality();
    virtual std::unique_ptr<CMemObj> SaveToMemObj(std::unique_ptr<CMemObj> block, int mode);
    virtual bool MatchesMemObj(const CMemObj* block, int mode);
    virtual void Init();
    virtual void Shutdown();
    virtual void GetTypeName(char* buffer, std::size_t size, eObjectType* typeId) = 0;
    virtual std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                                   std::int32_t length) = 0;
    // How a refusal of the object's record names it to the user: its type and index.
    virtual std::string RefusedRecordName();

    // ---- plain operations ----

    EQuality GetBaseQuality();
    // After a document reached the disk: the dirty flag cleared, the document-used flag
    // set and a quality below QUALITY_CACHE raised to it, for the object and (recurse)
    // its descendants.
    void MarkSaved(int recurse);
    // Puts the child at the head of the child list with one counted reference; the
    // child joins this object's tree.
    void InsertChild(CTANDUBaseObj* child, int depth, std::uint32_t index);

    // Read access for the COM shell; each takes the tree lock.
    // The document's path as the file system names it (UTF-8), whole.
    std::string DocumentName() const;
    void SetDocumentName(std::string name);
    std::string TypeName() const;
    std::int32_t OwnIndex() const;
    std::int32_t ChildCount() const;
    EQuality ReportedQuality() const;
    EQuality OwnQuality() const;
    EQuality SubtreeQuality() const;
    bool SendOnConnect() const;
    int CommState() const;
    bool DocumentUsed() const;
    bool OwnDirty() const;
    void SetDirty(bool dirty);
    bool OwnsDocument() const;
    // The document collection the object owns, if any.
    std::shared_ptr<CMemObjCollection> OwnDocument() const;
    void SetOwnDocument(std::shared_ptr<CMemObjCollection> document);
    // The first child (the most recently added) and the one after `previous`, each
    // with a reference added for the caller; null at the end or for a stranger.
    CTANDUBaseObj* FirstChildAddRef();
    CTANDUBaseObj* NextChildAddRef(const CTANDUBaseObj* previous);
    // The stream of the object in one mode, as SaveToMemObj makes it.
    std::vector<std::uint8_t> StreamOf(int mode);
    // The root of the object's tree (the object itself without a parent).
    CTANDUBaseObj* Root();

    std::shared_ptr<CTreeLock> TreeLock() const;

    // ---- property setters: 0 unchanged, 1 stored, dirty and sent ----

    int SetCharProperty(EPropertyOrd ordinal, std::int8_t& member, std::int8_t value);
    int SetByteProperty(EPropertyOrd ordinal, std::uint8_t& member, std::uint8_t value);
    int SetShortProperty(EPropertyOrd ordinal, std::int16_t& member, std::int16_t value);
    int SetWordProperty(EPropertyOrd ordinal, std::uint16_t& member, std::uint16_t value);
    int SetIntProperty(EPropertyOrd ordinal, std::int32_t& member, std::int32_t value);
    int SetLongProperty(EPropertyOrd ordinal, std::int32_t& member, std::int32_t value);
    int SetULongProperty(EPropertyOrd ordinal, std::uint32_t& member, std::uint32_t value);
    int SetFloatProperty(EPropertyOrd ordinal, float& member, float value);
    int SetStringProperty(EPropertyOrd ordinal, char* field, std::size_t fieldSize,
                          platform::UStringView text);

    // ---- stream helpers: the field's stream size, or -1 when it does not fit ----

    static std::int32_t StreamText(int operation, int mode, std::uint8_t*& cursor,
                                   std::int32_t& remaining, char* text, std::size_t capacity);
    static std::int32_t StreamBytes(int operation, int mode, std::uint8_t*& cursor,
                                    std::int32_t& remaining, void* bytes, std::size_t capacity);
    static std::int32_t StreamShort(int operation, int mode, std::uint8_t*& cursor,
                                    std::int32_t& remaining, std::int16_t& value);
    static std::int32_t StreamInt(int operation, int mode, std::uint8_t*& cursor,
                                  std::int32_t& remaining, std::int32_t& value);
    static std::int32_t StreamLong(int operation, int mode, std::uint8_t*& cursor,
                                   std::int32_t& remaining, std::int32_t& value);
    static std::int32_t StreamFloat(int operation, int mode, std::uint8_t*& cursor,
                                    std::int32_t& remaining, float& value);
    static std::int32_t StreamByte(int operation, int mode, std::uint8_t*& cursor,
                                   std::int32_t& remaining, std::uint8_t& value);

    // ---- update helpers for packet handlers ----

    static void UpdateTextFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                  kdp::CKDPBinPacket& packet, int index, int& changed,
                                  int& received, char* text, std::size_t size);
    static void UpdateByteFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                  kdp::CKDPBinPacket& packet, int index, int& changed,
                                  int& received, std::uint8_t& member);
    static void UpdateShortFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                   kdp::CKDPBinPacket& packet, int index, int& changed,
                                   int& received, std::int16_t& member);
    static void UpdateUShortFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                    kdp::CKDPBinPacket& packet, int index, int& changed,
                                    int& received, std::uint16_t& member);
    static void UpdateLongFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                  kdp::CKDPBinPacket& packet, int index, int& changed,
                                  int& received, std::int32_t& member);
    static void UpdateNetLongFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                     kdp::CKDPBinPacket& packet, int index, int& changed,
                                     int& received, std::uint32_t& member);

    // The sending object as packets see it; the link is cut when the object shuts down.
    std::weak_ptr<kdp::IKDPPacketSource> PacketSource() const;

    // Records refused by their record check while a document is loaded or the
    // clipboard pasted on this thread; a scope collects them.
    class RefusedRecords {
      public:
        RefusedRecords();
        ~RefusedRecords();
        RefusedRecords(const RefusedRecords&) = delete;
        RefusedRecords& operator=(const RefusedRecords&) = delete;
        const std::vector<std::string>& Names() const { return names_; }
        // "the unit's own settings, TANDUMic 3" or empty.
        std::string Text() const;

      private:
        friend class CTANDUBaseObj;
        RefusedRecords* outer_;
        std::vector<std::string> names_;
    };

    // Takes a reference only while the object is alive (not being destroyed).
    virtual bool TryAddRefObject() = 0;
    // The object's own IDispatch (its identity for clients), no reference added.
    virtual platform::com::IDispatch* DispatchIdentity() = 0;

    // Cuts the packets' link to the object; the COM shell calls it first thing when
    // the object is destroyed, and a unit when it takes a block away that a client may
    // still hold.
    void DetachPacketSource();

    // ---- record reads and settings a write overtook ----
    // The unit answers a record read with what it held when the read reached it; a write
    // the object sent after asking is newer than that answer. Such an answer is not
    // taken: the read is asked again, behind the write. The unit echoes each setting;
    // the echo of one a newer setting of its row overtook is not taken either.

    // A packet on its way to the unit from this object: a record read's request, or a
    // write, which overtakes the reads still out and the settings of its command and
    // address whose echo has not come.
    void NoteSentToUnit(const PacketPtr& packet);
    // A record read's answer (its request, handed back with the data): true when a write
    // of the object that asked went out after the read, which that object then asks
    // again; the answer is not to be taken. Called on the unit the answer came to.
    bool AnswerOvertaken(const PacketPtr& answer);
    // The unit's echo of a setting this object sent: true when the object sent a newer
    // setting of the same command and address after it, whose value the object holds and
    // whose own echo is to come; this echo is then not to be taken. A report the unit
    // makes on its own is no echo. Called under the tree's lock together with taking the
    // report, so no newer setting slips in between.
    bool EchoOvertaken(const kdp::CKDPBinPacket& answer);

  protected:
    // The template's FireQualityChanged stores what it announces.
    void SetReportedQuality(EQuality quality);

    // A record of the object in the collection: exact, else (relative) with levels up to
    // rootDepth ignored.
    CMemObjCollection::Block FindRecord(CMemObjCollection& collection, int rootDepth,
                                        bool exactFirst, int parentType);
    // Reads a record into the object; a record that leaves the object failing its
    // record check is undone, reported and refused (false).
    bool ApplyRecord(const CMemObj& record, int mode);

    // Children with a counted reference each, newest first.
    class ChildList {
      public:
        explicit ChildList(const CTANDUBaseObj& owner);
        ~ChildList();
        ChildList(const ChildList&) = delete;
        ChildList& operator=(const ChildList&) = delete;
        auto begin() const { return children_.begin(); }
        auto end() const { return children_.end(); }
        bool empty() const { return children_.empty(); }

      private:
        std::vector<CTANDUBaseObj*> children_;
    };

  private:
    class SourceLink;
    struct ReadOut {
        std::weak_ptr<kdp::CKDPBinPacket> request;
        bool overtaken = false;
    };

    // Settings sent whose echo has not come; one the engine gave up on expires.
    struct SetOut {
        std::weak_ptr<kdp::CKDPBinPacket> sent;
        bool overtaken = false;  // a newer setting of the same command and address went
    };

    // The object that sent a packet, with a reference added; null when none or gone.
    static CTANDUBaseObj* SenderAddRef(const kdp::CKDPBinPacket& packet);
    // Takes the read out of the list; true when a write overtook it.
    bool TakeReadOut(const PacketPtr& answer);

    void AdoptTreeLock(const std::shared_ptr<CTreeLock>& lock);
    template <class T>
    int SetScalar(EPropertyOrd ordinal, T& member, T value);

    std::string documentName_;
    int dirty_ = 0;
    char typeName_[kTypeNameSize] = {};
    eObjectType typeId_ = TANDUServeLib::ID_TANDUNone;
    int depth_ = -1;
    std::array<std::uint32_t, kAddressLevels> address_{};
    std::shared_ptr<CMemObjCollection> document_;
    CTANDUBaseObj* parent_ = nullptr;
    std::int32_t ownIndex_ = 0;
    std::vector<CTANDUBaseObj*> children_;  // newest first; one reference each
    std::unique_ptr<CMemObj> snapshot_;
    std::int16_t sendOnConnect_ = 0;
    std::int16_t commState_ = -1;
    int documentUsed_ = 0;
    EQuality reportedQuality_ = TANDUServeLib::QUALITY_DEFAULT;
    EQuality ownQuality_ = TANDUServeLib::QUALITY_DEFAULT;
    EQuality subtreeQuality_ = TANDUServeLib::QUALITY_DEFAULT;

    mutable std::mutex treeLockMutex_;
    std::shared_ptr<CTreeLock> treeLock_;
    std::shared_ptr<SourceLink> source_;
    // Record reads sent and not yet answered; a read the engine dropped expires.
    std::vector<ReadOut> readsOut_;
    std::vector<SetOut> setsOut_;
};
