/*
 * Implements what the objects of a tree have in common: quality, dirty state, streams, documents,
 * clipboard and the traffic with the unit. One tree shares one lock, which CTreeGuard takes again
 * in nested calls, so it must be re-entrant. Packets and document lookups climb through parent_,
 * while connection changes, loads and saves go down through ChildList, which holds references
 * during the walk. Settings pass through Serialize as byte streams that are compared, stored in
 * records or read back. Init supplies type and defaults before any of this, and Shutdown takes the
 * object out of its tree.
 */
#include "server/model/TANDUBaseObj.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/text/StreamFields.h"
#include "server/core/text/TextConvert.h"
#include "server/model/ObjectClipboard.h"

using namespace TANDUServeLib;

// ---- the link packets hold to their sender ----

class CTANDUBaseObj::SourceLink final : public kdp::IKDPPacketSource {
  public:
    // The link holds a plain pointer and no reference, so a packet that still has the link does
    // not keep the object alive. Cut must therefore run before the object's memory goes.
    explicit SourceLink(CTANDUBaseObj* owner) : owner_(owner) {}

    // The answer holds only for the moment: the owner may be cut off right after the lock is
    // released. Code that needs the object itself goes through OwnerAddRef.
    bool IsValid() const override {
        std::lock_guard guard(mutex_);
        return owner_ != nullptr;
    }
    void SetQuality(int quality, int notify) override {
        CTANDUBaseObj* owner = nullptr;
        {
            // The reference is taken under the link's lock, so the object cannot go
            // while it is being taken; the call itself runs outside it.
            std::lock_guard guard(mutex_);
            if (owner_ == nullptr || !owner_->TryAddRefObject()) return;
            owner = owner_;
        }
        owner->SetQuality(static_cast<EQuality>(quality), notify);
        owner->ReleaseObject();
    }
    // Waits for a caller that is just taking its reference under the lock. From then on IsValid
    // gives false and the other calls find no owner, even for a packet that has already locked its
    // weak pointer.
    void Cut() {
        std::lock_guard guard(mutex_);
        owner_ = nullptr;
    }
    // The caller gets a reference and must give it back with ReleaseObject. Null means either that
    // the link was cut or that TryAddRefObject refused.
    CTANDUBaseObj* OwnerAddRef() {
        std::lock_guard guard(mutex_);
        if (owner_ == nullptr || !owner_->TryAddRefObject()) return nullptr;
        return owner_;
    }

  private:
    mutable std::mutex mutex_;
    CTANDUBaseObj* owner_;
};

namespace {

// The innermost scope open on this thread. Being per thread, it keeps refusals of a load on one
// thread out of a list collected on another.
thread_local CTANDUBaseObj::RefusedRecords* refusedScope = nullptr;

}  // namespace

// Scopes nest like a stack: the new one remembers the scope it covers and the destructor puts that
// one back. They must end in reverse order on the thread that opened them. Names gathered by an
// inner scope are not handed to the outer one.
CTANDUBaseObj::RefusedRecords::RefusedRecords() : outer_(refusedScope) {
    refusedScope = this;
}

CTANDUBaseObj::RefusedRecords::~RefusedRecords() {
    refusedScope = outer_;
}

// Joins the names in the order of refusal, for instance "A 1, B 2"; the text is empty when nothing
// was refused.
std::string CTANDUBaseObj::RefusedRecords::Text() const {
    std::string text;
    for (const std::string& name : names_) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// ---- construction ----

CTANDUBaseObj::CTANDUBaseObj()
    : treeLock_(std::make_shared<CTreeLock>()), source_(std::make_shared<SourceLink>(this)) {}

CTANDUBaseObj::~CTANDUBaseObj() {
    DetachPacketSource();
}

// Packets get a weak pointer, so the link ends with the object; Cut covers the case where someone
// holds it locked at that moment.
std::weak_ptr<kdp::IKDPPacketSource> CTANDUBaseObj::PacketSource() const {
    return source_;
}

void CTANDUBaseObj::DetachPacketSource() {
    source_->Cut();
}

// The pointer has a small mutex of its own, because a thread must read it before it can take the
// tree lock, while AdoptTreeLock may be replacing it. The returned copy keeps the lock itself
// alive even if the object changes trees meanwhile.
std::shared_ptr<CTreeLock> CTANDUBaseObj::TreeLock() const {
    std::lock_guard guard(treeLockMutex_);
    return treeLock_;
}

void CTANDUBaseObj::AdoptTreeLock(const std::shared_ptr<CTreeLock>& lock) {
    {
        std::lock_guard guard(treeLockMutex_);
        treeLock_ = lock;
    }
    // The recursion runs after the pointer's mutex is released, so no thread holds the small
    // mutexes of two objects at once here.
    for (CTANDUBaseObj* child : children_) child->AdoptTreeLock(lock);
}

// Copies the list and adds a reference to each child under the tree lock. A loop over the copy
// stays valid when a callback inserts or removes children, and a child removed half-way lives
// until the loop ends. In a range-for the temporary list lasts for the whole loop.
CTANDUBaseObj::ChildList::ChildList(const CTANDUBaseObj& owner) {
    CTreeGuard guard(owner);
    children_ = owner.children_;
    for (CTANDUBaseObj* child : children_) child->AddRefObject();
}

CTANDUBaseObj::ChildList::~ChildList() {
    for (CTANDUBaseObj* child : children_) child->ReleaseObject();
}

// ---- plain state ----

std::string CTANDUBaseObj::DocumentName() const {
    CTreeGuard guard(*this);
    return documentName_;
}

void CTANDUBaseObj::SetDocumentName(std::string name) {
    CTreeGuard guard(*this);
    documentName_ = std::move(name);
}

std::string CTANDUBaseObj::TypeName() const {
    CTreeGuard guard(*this);
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read within its limits.
    return std::string(typeName_, ::strnlen(typeName_, sizeof typeName_));
}

std::int32_t CTANDUBaseObj::OwnIndex() const {
    CTreeGuard guard(*this);
    return ownIndex_;
}

std::int32_t CTANDUBaseObj::ChildCount() const {
    CTreeGuard guard(*this);
    return static_cast<std::int32_t>(children_.size());
}

CTANDUBaseObj::EQuality CTANDUBaseObj::ReportedQuality() const {
    CTreeGuard guard(*this);
    return reportedQuality_;
}

CTANDUBaseObj::EQuality CTANDUBaseObj::OwnQuality() const {
    CTreeGuard guard(*this);
    return ownQuality_;
}

CTANDUBaseObj::EQuality CTANDUBaseObj::SubtreeQuality() const {
    CTreeGuard guard(*this);
    return subtreeQuality_;
}

void CTANDUBaseObj::SetReportedQuality(EQuality quality) {
    CTreeGuard guard(*this);
    reportedQuality_ = quality;
}

bool CTANDUBaseObj::SendOnConnect() const {
    CTreeGuard guard(*this);
    return sendOnConnect_ != 0;
}

int CTANDUBaseObj::CommState() const {
    CTreeGuard guard(*this);
    return commState_;
}

bool CTANDUBaseObj::DocumentUsed() const {
    CTreeGuard guard(*this);
    return documentUsed_ != 0;
}

bool CTANDUBaseObj::OwnDirty() const {
    CTreeGuard guard(*this);
    return dirty_ != 0;
}

void CTANDUBaseObj::SetDirty(bool dirty) {
    CTreeGuard guard(*this);
    dirty_ = dirty ? 1 : 0;
}

bool CTANDUBaseObj::OwnsDocument() const {
    CTreeGuard guard(*this);
    return document_ != nullptr;
}

std::shared_ptr<CMemObjCollection> CTANDUBaseObj::OwnDocument() const {
    CTreeGuard guard(*this);
    return document_;
}

void CTANDUBaseObj::SetOwnDocument(std::shared_ptr<CMemObjCollection> document) {
    CTreeGuard guard(*this);
    document_ = std::move(document);
}

// The caller owns the returned reference. A walk is FirstChildAddRef, then NextChildAddRef with
// the previous child, releasing each one when done with it.
CTANDUBaseObj* CTANDUBaseObj::FirstChildAddRef() {
    CTreeGuard guard(*this);
    if (children_.empty()) return nullptr;
    children_.front()->AddRefObject();
    return children_.front();
}

// Finds the place again by pointer on each call, so the list may change between calls. If the
// previous child has left the list, the walk ends with null just as it does after the last child.
CTANDUBaseObj* CTANDUBaseObj::NextChildAddRef(const CTANDUBaseObj* previous) {
    CTreeGuard guard(*this);
    const auto it = std::find(children_.begin(), children_.end(), previous);
    if (it == children_.end() || it + 1 == children_.end()) return nullptr;
    CTANDUBaseObj* next = *(it + 1);
    next->AddRefObject();
    return next;
}

// Returns a plain pointer with no reference added, unlike the AddRef methods; an object without a
// parent is its own root.
CTANDUBaseObj* CTANDUBaseObj::Root() {
    CTreeGuard guard(*this);
    CTANDUBaseObj* object = this;
    while (object->parent_ != nullptr) object = object->parent_;
    return object;
}

// Passes no block to fill, so SaveToMemObj makes a temporary one that goes after its bytes are
// copied out.
std::vector<std::uint8_t> CTANDUBaseObj::StreamOf(int mode) {
    return SaveToMemObj(nullptr, mode)->GetData();
}

// ---- tree and address ----

std::shared_ptr<CMemObjCollection> CTANDUBaseObj::GetDocument() {
    // The nearest document on the way up wins: an object's own one hides those of its ancestors.
    // Null means that neither the object nor a parent has any.
    CTreeGuard guard(*this);
    if (document_) return document_;
    return parent_ != nullptr ? parent_->GetDocument() : nullptr;
}

// This version only passes the question upward and gives false at an object without a parent, so a
// true answer has to come from an override higher in the tree.
bool CTANDUBaseObj::IsConnected() {
    CTreeGuard guard(*this);
    return parent_ != nullptr && parent_->IsConnected();
}

bool CTANDUBaseObj::GetHasComm() {
    CTreeGuard guard(*this);
    return commState_ == 1;
}

// Stops at the first dirty object, looking at this one before its children. OwnDirty answers for
// this object alone.
bool CTANDUBaseObj::IsDirty() {
    CTreeGuard guard(*this);
    if (dirty_ != 0) return true;
    for (CTANDUBaseObj* child : ChildList(*this)) {
        if (child->IsDirty()) return true;
    }
    return false;
}

CTANDUBaseObj::eObjectType CTANDUBaseObj::GetTypeID() {
    return typeId_;
}

CTANDUBaseObj* CTANDUBaseObj::GetParent() {
    CTreeGuard guard(*this);
    return parent_;
}

bool CTANDUBaseObj::IsValid() {
    return true;
}

void CTANDUBaseObj::SetParent(CTANDUBaseObj* parent) {
    CTreeGuard guard(*this);
    // OnDetach runs while parent_ still points to the old parent, so it can still reach the tree
    // it is leaving.
    if (parent == nullptr) OnDetach();
    parent_ = parent;
}

// An object answers for its own level only and sends other levels to its parent, so the result
// follows the tree and not the copies in address_. A level out of range, or one that is not found
// on the way up, gives 0.
std::uint32_t CTANDUBaseObj::GetAddressLevel(int level) {
    CTreeGuard guard(*this);
    if (level < 0 || level >= kAddressLevels) return 0;
    if (level == depth_) return address_[static_cast<std::size_t>(level)];
    return parent_ != nullptr ? parent_->GetAddressLevel(level) : 0;
}

void CTANDUBaseObj::RefreshAddress() {
    CTreeGuard guard(*this);
    // Only the levels above the object's own are copied. At depth 2, levels 0 and 1 come from the
    // parent and level 2 stays. Without a parent the old values remain.
    if (parent_ != nullptr) {
        for (int level = 0; level < depth_ && level < kAddressLevels; ++level)
            address_[static_cast<std::size_t>(level)] = parent_->GetAddressLevel(level);
    }
    // The children refresh first, so OnAddressChanged of this object finds the whole subtree on
    // its new address.
    for (CTANDUBaseObj* child : ChildList(*this)) child->RefreshAddress();
    OnAddressChanged();
}

// Sets the object's own level and clears the deeper ones: depth 1 with index 5 puts 5 in level 1
// and 0 in level 2 and below. The levels above are left to RefreshAddress. With kNoIndex the own
// index is stored but the address level keeps its former value.
void CTANDUBaseObj::SetAddress(int depth, std::uint32_t index) {
    CTreeGuard guard(*this);
    depth_ = depth;
    ownIndex_ = static_cast<std::int32_t>(index);
    if (depth >= 0 && depth < kAddressLevels && index != kNoIndex)
        address_[static_cast<std::size_t>(depth)] = index;
    for (int level = std::max(depth + 1, 0); level < kAddressLevels; ++level)
        address_[static_cast<std::size_t>(level)] = 0;
}

int CTANDUBaseObj::GetDepth() {
    CTreeGuard guard(*this);
    return depth_;
}

void CTANDUBaseObj::InsertChild(CTANDUBaseObj* child, int depth, std::uint32_t index) {
    if (child == nullptr || child == this) return;
    CTreeGuard guard(*this);
    // This reference belongs to the list, and RemoveChild gives it back. The list is not searched
    // for the child beforehand, so the caller must not insert one that is already in it.
    child->AddRefObject();
    child->SetAddress(depth, index);
    // New children go to the front, so walks and FirstChildAddRef meet the newest one first.
    children_.insert(children_.begin(), child);
    // The lock is shared before the parent link is made, so once parent_ is set both objects are
    // already guarded by the same lock.
    child->AdoptTreeLock(treeLock_);
    child->SetParent(this);
}

// Removes one child, or the whole list when given null. A child that is not in the list is left
// alone: it keeps its parent, its lock and its references.
void CTANDUBaseObj::RemoveChild(CTANDUBaseObj* child) {
    CTreeGuard guard(*this);
    std::vector<CTANDUBaseObj*> gone;
    if (child != nullptr) {
        const auto it = std::find(children_.begin(), children_.end(), child);
        if (it == children_.end()) return;
        // The entries leave children_ before SetParent runs, so an OnDetach that looks at this
        // object's list no longer finds them there.
        children_.erase(it);
        gone.push_back(child);
    } else {
        gone.swap(children_);
    }
    for (CTANDUBaseObj* removed : gone) {
        removed->SetParent(nullptr);
        // A child that leaves the tree takes a lock of its own with its subtree.
        removed->AdoptTreeLock(std::make_shared<CTreeLock>());
    }
    // The list's references go last. Children left in the list at shutdown are
    // released as well, so none of them outlives the list that held it.
    for (CTANDUBaseObj* removed : gone) removed->ReleaseObject();
}

// ---- communication ----

void CTANDUBaseObj::SetHasComm(int up) {
    CTreeGuard guard(*this);
    // Any non-zero value counts as up, so commState_ holds just 0 or 1 here and a repeated report
    // does not send or request again.
    const std::int16_t state = up != 0 ? 1 : 0;
    if (state != commState_) {
        // On the way up the two sides are brought together in one direction: with sendOnConnect_
        // set the object's settings go to the unit once and the flag is cleared, otherwise the
        // unit is asked for its own.
        if (state == 1) {
            if (sendOnConnect_ != 0) {
                SendProperty(PRP_ALL);
                sendOnConnect_ = 0;
            } else {
                RequestFromUnit(0);
            }
        } else {
            // With the connection gone the values are no longer current. They count as cached if a
            // document was loaded or saved before, and as defaults if not.
            SetQuality(documentUsed_ != 0 ? QUALITY_CACHE : QUALITY_DEFAULT, 1);
        }
        // Changed only after the calls above, so whatever they reach still sees the former state.
        commState_ = state;
    }
    // The children are told even when this object's own state did not change, since theirs may
    // differ.
    for (CTANDUBaseObj* child : ChildList(*this)) child->SetHasComm(up);
}

void CTANDUBaseObj::SetDefaultDownload(int value) {
    CTreeGuard guard(*this);
    // The flag is the inverse of the argument: a non-zero value means that SetHasComm requests
    // from the unit on the next connect, zero means that it sends.
    sendOnConnect_ = value != 0 ? 0 : 1;
    for (CTANDUBaseObj* child : ChildList(*this)) child->SetDefaultDownload(value);
}

void CTANDUBaseObj::ReceiveComm(int children, int critical) {
    CTreeGuard guard(*this);
    RequestFromUnit(0);
    if (children == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this)) child->ReceiveComm(children, critical);
}

void CTANDUBaseObj::SendComm(int children, int critical) {
    CTreeGuard guard(*this);
    RequestFromUnit(0);
    if (children == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this)) child->SendComm(children, critical);
}

bool CTANDUBaseObj::HandlePacket(const PacketPtr& packet) {
    return HandlePacketChildren(packet);
}

// Offers the packet to the children in list order and stops at the first one that takes it, so
// later children do not see it. False tells the caller that nobody claimed it.
bool CTANDUBaseObj::HandlePacketChildren(const PacketPtr& packet) {
    CTreeGuard guard(*this);
    for (CTANDUBaseObj* child : ChildList(*this)) {
        if (child->HandlePacket(packet)) return true;
    }
    return false;
}

// Each object on the way up notes the packet in its own lists before passing it on, so the sender
// and the ancestors that use this method can all tell later whether an answer was overtaken.
// Without a parent nothing is noted and the result is false.
bool CTANDUBaseObj::SendPacket(const PacketPtr& packet, int priority) {
    CTreeGuard guard(*this);
    if (!packet || parent_ == nullptr) return false;
    NoteSentToUnit(packet);
    return parent_->SendPacket(packet, priority);
}

// ---- record reads and settings a write overtook ----

namespace {

bool IsRecordRead(const kdp::CKDPBinPacket& packet) {
    return packet.GetCommand() == kdp::cmd::PUTGET && packet.IsRequest();
}

}  // namespace

// Keeps track of what is on its way to the unit. A record read is listed as a ReadOut. Whatever is
// not a request marks the listed reads as overtaken, because their answers may hold settings from
// before it. Example: read R goes out, then set S; when R's answer comes, AnswerOvertaken gives
// true and the record is read anew.
void CTANDUBaseObj::NoteSentToUnit(const PacketPtr& packet) {
    if (!packet) return;
    CTreeGuard guard(*this);
    // The lists hold weak pointers only. Entries whose packet no longer exists are dropped here,
    // which keeps the lists from growing when answers do not come.
    std::erase_if(readsOut_, [](const ReadOut& read) { return read.request.expired(); });
    std::erase_if(setsOut_, [](const SetOut& set) { return set.sent.expired(); });
    if (IsRecordRead(*packet)) {
        readsOut_.push_back({packet, false});
    } else if (!packet->IsRequest()) {
        for (ReadOut& read : readsOut_) read.overtaken = true;
        // A write of a whole record overtakes reads like other writes do, but it is not listed as
        // a single setting.
        if (packet->GetCommand() == kdp::cmd::PUTGET) return;
        // The same packet may be noted more than once, and known keeps it from getting a second
        // entry. An older packet that addresses the same setting is marked instead, so that its
        // echo does not undo the newer value.
        bool known = false;
        for (SetOut& set : setsOut_) {
            const PacketPtr older = set.sent.lock();
            if (older == packet)
                known = true;
            else if (older && packet->IsSameRequestOfUnit(*older))
                set.overtaken = true;
        }
        if (!known) setsOut_.push_back({packet, false});
    }
}

// Looks for the read by identity: the answer is the very packet object that was sent as the
// request. The entry is used up, so a second call for the same packet gives false.
bool CTANDUBaseObj::TakeReadOut(const PacketPtr& answer) {
    CTreeGuard guard(*this);
    const auto found = std::find_if(readsOut_.begin(), readsOut_.end(), [&](const ReadOut& read) {
        return read.request.lock() == answer;
    });
    if (found == readsOut_.end()) return false;
    const bool overtaken = found->overtaken;
    readsOut_.erase(found);
    return overtaken;
}

// Null covers three cases: a packet without a source, a source that is not a SourceLink, and a
// sender that is gone or going. Otherwise the caller must release the reference.
CTANDUBaseObj* CTANDUBaseObj::SenderAddRef(const kdp::CKDPBinPacket& packet) {
    const std::shared_ptr<kdp::IKDPPacketSource> source = packet.GetSource();
    auto* link = dynamic_cast<SourceLink*>(source.get());
    return link != nullptr ? link->OwnerAddRef() : nullptr;
}

// Tells whether a write went out after the read this packet answers; if so, the same read is sent
// again. True means that the record in the answer is out of date.
bool CTANDUBaseObj::AnswerOvertaken(const PacketPtr& answer) {
    if (!answer || !IsRecordRead(*answer)) return false;
    // The unit's own reads go without a sender.
    CTANDUBaseObj* asker = SenderAddRef(*answer);
    if (asker == nullptr) {
        // The object takes a reference to itself, so that the release at the end is the same for
        // both cases.
        if (!TryAddRefObject()) return false;
        asker = this;
    }
    bool overtaken = false;
    {
        CTreeGuard guard(*asker);
        overtaken = asker->TakeReadOut(answer);
        if (overtaken) {
            std::shared_ptr<kdp::CKDPBinPacket> again(answer->Clone());
            if (again) {
                // The clone carries the old answer's record; without its payload it is a plain
                // read again. SendPacket notes it as a new read, so a further write can overtake
                // it in turn.
                again->SetPayload(nullptr, 0);
                asker->SendPacket(again, 1);
            }
        }
    }
    // The guard's scope has ended by now, since the asker may be destroyed with this reference.
    asker->ReleaseObject();
    return overtaken;
}

// Does for single settings what TakeReadOut does for records, but finds the entry through the
// packet that the answer refers to. With two sets of the same value on the way, the echo of the
// first gives true and that of the second false. The entry is used up by the call.
bool CTANDUBaseObj::EchoOvertaken(const kdp::CKDPBinPacket& answer) {
    const PacketPtr& sent = answer.AnswerOf();
    if (!sent || sent->IsRequest()) return false;
    CTreeGuard guard(*this);
    const auto found = std::find_if(setsOut_.begin(), setsOut_.end(),
                                    [&](const SetOut& set) { return set.sent.lock() == sent; });
    if (found == setsOut_.end()) return false;
    const bool overtaken = found->overtaken;
    setsOut_.erase(found);
    return overtaken;
}

std::int32_t CTANDUBaseObj::PrioritizePending(int reserved1, int reserved2, int group, int channel,
                                              int subKey, int mark) {
    CTreeGuard guard(*this);
    if (parent_ == nullptr) return 0;
    return parent_->PrioritizePending(reserved1, reserved2, group, channel, subKey, mark);
}

// ---- quality ----

CTANDUBaseObj::EQuality CTANDUBaseObj::GetBaseQuality() {
    // The quality the object deserves by its situation: connected first, then a document of its
    // own or of an ancestor, then defaults.
    CTreeGuard guard(*this);
    if (commState_ == 1) return QUALITY_CURRENT;
    return GetDocument() ? QUALITY_CACHE : QUALITY_DEFAULT;
}

// Sets the object's own quality and works out what to report, which is the lower of its own and
// its subtree's. The parent hears of it only if that result differs from the reported one and
// tellParent is not 0.
void CTANDUBaseObj::SetQuality(EQuality quality, int tellParent) {
    CTreeGuard guard(*this);
    // A leaf has no children to lower its subtree value, so the value follows the new quality.
    // This happens before the early return, so it is kept right even when the own quality stays
    // the same.
    if (children_.empty()) subtreeQuality_ = quality;
    if (quality == ownQuality_) return;
    ownQuality_ = quality;
    if (depth_ == 0) subtreeQuality_ = RecalcQuality();
    const EQuality effective = std::min(ownQuality_, subtreeQuality_);
    if (effective == reportedQuality_) return;
    FireQualityChanged(effective);
    if (tellParent != 0 && parent_ != nullptr) parent_->OnChildQualityChanged(effective);
}

// A child's drop can be taken over directly, but a rise says nothing about its siblings, so then
// the minimum is formed again over the list. Example with plain numbers: the subtree stood at 1,
// one child rises to 3, a sibling is at 2; the result is 2.
void CTANDUBaseObj::OnChildQualityChanged(EQuality quality) {
    CTreeGuard guard(*this);
    const EQuality previous = subtreeQuality_;
    subtreeQuality_ = quality;
    if (quality > previous) {
        // A child with children of its own counts with its own quality as well: its
        // subtree quality leaves that out.
        for (CTANDUBaseObj* child : ChildList(*this)) {
            subtreeQuality_ =
                std::min({subtreeQuality_, child->OwnQuality(), child->SubtreeQuality()});
        }
    }
    const EQuality effective = std::min(ownQuality_, subtreeQuality_);
    if (effective == reportedQuality_) return;
    FireQualityChanged(effective);
    // The parent hears the combined value and not the child's, and the climb ends at the first
    // ancestor whose reported quality already matches.
    if (parent_ != nullptr) parent_->OnChildQualityChanged(effective);
}

// Works from the bottom up: each child settles its own subtree and reports a change before this
// object takes the minimum. Unlike SetQuality it does not tell the parent, so it is called at the
// root to cover a whole tree.
CTANDUBaseObj::EQuality CTANDUBaseObj::RecalcQuality() {
    CTreeGuard guard(*this);
    EQuality result = ownQuality_;
    for (CTANDUBaseObj* child : ChildList(*this)) result = std::min(result, child->RecalcQuality());
    subtreeQuality_ = result;
    if (result != reportedQuality_) FireQualityChanged(result);
    return result;
}

// Forms the same minimum as RecalcQuality and stores it in subtreeQuality_, but raises no change
// notice.
CTANDUBaseObj::EQuality CTANDUBaseObj::TestQuality() {
    CTreeGuard guard(*this);
    EQuality result = ownQuality_;
    for (CTANDUBaseObj* child : ChildList(*this)) result = std::min(result, child->TestQuality());
    subtreeQuality_ = result;
    return result;
}

// ---- streams, snapshots, records ----

std::unique_ptr<CMemObj> CTANDUBaseObj::SaveToMemObj(std::unique_ptr<CMemObj> block, int mode) {
    CTreeGuard guard(*this);
    if (block) {
        block->SetKeys(address_[0], address_[1], address_[2], address_[3]);
    } else {
        block = std::make_unique<CMemObj>(static_cast<std::uint32_t>(typeId_), address_[0],
                                          address_[1], address_[2], address_[3]);
    }
    // The size is taken in document mode whatever the mode of writing, and a negative result
    // counts as empty. Bytes that the write does not fill stay 0, so two streams of equal settings
    // compare equal.
    std::int32_t size = Serialize(kSizeOf, kDocumentMode, nullptr, 0);
    if (size < 0) size = 0;
    // The extra byte gives Serialize a real buffer even for size 0; it is cut off again before the
    // data is attached.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 1, 0);
    Serialize(kWrite, mode, buffer.data(), size);
    buffer.resize(static_cast<std::size_t>(size));
    block->AttachData(std::move(buffer));
    return block;
}

// Compares by streaming the object anew, so it costs a full write. The mode must be the one the
// block was written in. A null block matches nothing.
bool CTANDUBaseObj::MatchesMemObj(const CMemObj* block, int mode) {
    if (block == nullptr) return false;
    const std::unique_ptr<CMemObj> mine = SaveToMemObj(nullptr, mode);
    return mine->SameData(block);
}

void CTANDUBaseObj::TakeSnapshot(int recurse, int exceptType) {
    CTreeGuard guard(*this);
    // An object of the excepted type ends the walk for its whole subtree, not just for itself.
    if (typeId_ == exceptType) return;
    // The former block is handed back in for reuse, so one object keeps one snapshot and a new one
    // replaces the old.
    snapshot_ = SaveToMemObj(std::move(snapshot_), kDocumentMode);
    if (recurse == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this)) child->TakeSnapshot(1, exceptType);
}

void CTANDUBaseObj::RestoreSnapshot(int resend, int recurse, int exceptType, int fire) {
    CTreeGuard guard(*this);
    if (typeId_ == exceptType) return;
    // An object that still matches its snapshot is left alone, with no notice and no traffic. The
    // snapshot stays in place afterwards and can be restored again.
    if (snapshot_ && !MatchesMemObj(snapshot_.get(), kDocumentMode)) {
        std::vector<std::uint8_t> data = snapshot_->GetData();
        Serialize(kRead, kDocumentMode, data.data(), static_cast<std::int32_t>(data.size()));
        dirty_ = 1;
        if (fire != 0) FireDataChanged(PRP_ALL, 0);
        if (commState_ == 1 && resend != 0) SendProperty(PRP_ALL);
        SetQuality(GetBaseQuality(), 1);
    }
    if (recurse == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this))
        child->RestoreSnapshot(resend, 1, exceptType, fire);
}

// Finds the record that belongs to this object. With exactFirst a record of the same full address
// wins; otherwise the upper levels are skipped, so settings of one unit or block can serve
// another. With rootDepth 1 the skip is 2 and levels 0 and 1 do not count. A parentType other than
// 0 narrows the search to records with that sub key.
CMemObjCollection::Block CTANDUBaseObj::FindRecord(CMemObjCollection& collection, int rootDepth,
                                                   bool exactFirst, int parentType) {
    const auto type = static_cast<std::uint32_t>(typeId_);
    auto find = [&](int skip) {
        if (parentType != 0) {
            return collection.FindWithSubKey(static_cast<std::uint32_t>(parentType), type, skip,
                                             address_[0], address_[1], address_[2], address_[3]);
        }
        return collection.Find(type, skip, address_[0], address_[1], address_[2], address_[3]);
    };
    if (exactFirst) {
        if (auto exact = find(0)) return exact;
    }
    // Relative to the root: its own level and those above it are ignored.
    return find(std::max(rootDepth + 1, 0));
}

// Reads a record into the object and keeps it only if the stream was read and IsDataValid agrees.
// The former settings are streamed out first, since that copy is the only way back. Callers send
// and notify only on true.
bool CTANDUBaseObj::ApplyRecord(const CMemObj& record, int mode) {
    std::vector<std::uint8_t> before = StreamOf(mode);
    std::vector<std::uint8_t> data = record.GetData();
    // A record that fails to stream part-way has set some fields and not others.
    const std::int32_t read =
        Serialize(kRead, mode, data.data(), static_cast<std::int32_t>(data.size()));
    if (read >= 0 && IsDataValid()) return true;
    // The object keeps what it held; the refusal is reported to whoever loads.
    Serialize(kRead, mode, before.data(), static_cast<std::int32_t>(before.size()));
    // Without an open RefusedRecords scope on this thread the refusal shows in the log only.
    if (refusedScope != nullptr) refusedScope->names_.push_back(RefusedRecordName());
    ServerProcess::LogLine("Invalid settings refused for %s %d", TypeName().c_str(),
                           static_cast<int>(ownIndex_));
    return false;
}

std::string CTANDUBaseObj::RefusedRecordName() {
    CTreeGuard guard(*this);
    return TypeName() + " " + std::to_string(ownIndex_);
}

// ---- clipboard ----

void CTANDUBaseObj::CopyToClipboard(int rootDepth, int recurse) {
    const std::shared_ptr<CMemObjCollection> clipboard = ObjectClipboard::Current();
    if (!clipboard) return;
    CTreeGuard guard(*this);
    const auto type = static_cast<std::uint32_t>(typeId_);
    const CMemObjCollection::Block held =
        clipboard->Find(type, 0, address_[0], address_[1], address_[2], address_[3]);
    // Works on a copy of the held record, which keeps the fields that SaveToMemObj does not set,
    // and leaves the held one unchanged until Replace.
    std::unique_ptr<CMemObj> block =
        SaveToMemObj(held ? std::make_unique<CMemObj>(*held) : nullptr, kClipboardMode);
    // The parent's type becomes the sub key, which is what FindRecord searches by when a
    // parentType is given.
    if (parent_ != nullptr) block->SetSubKey(static_cast<std::uint32_t>(parent_->GetTypeID()));
    // If there is no record yet, or Replace reports that it could not put the new one in its
    // place, the block is added as a new record.
    if (!held || !clipboard->Replace(held, *block)) clipboard->AddHead(std::move(*block));
    if (recurse == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this)) child->CopyToClipboard(rootDepth, 1);
}

bool CTANDUBaseObj::CanPasteFromClipboard(int rootDepth, int parentType) {
    const std::shared_ptr<CMemObjCollection> clipboard = ObjectClipboard::Current();
    if (!clipboard) return false;
    CTreeGuard guard(*this);
    // One matching record anywhere in the subtree is enough. The exact search is left out, because
    // only the answer counts here and not which record is the better one.
    if (FindRecord(*clipboard, rootDepth, false, parentType)) return true;
    for (CTANDUBaseObj* child : ChildList(*this)) {
        if (child->CanPasteFromClipboard(rootDepth, parentType)) return true;
    }
    return false;
}

void CTANDUBaseObj::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    const std::shared_ptr<CMemObjCollection> clipboard = ObjectClipboard::Current();
    if (!clipboard) return;
    CTreeGuard guard(*this);
    bool loaded = false;
    const CMemObjCollection::Block record = FindRecord(*clipboard, rootDepth, true, parentType);
    // A record equal to the present settings is skipped unless the object's own quality is below
    // current; then it is applied even without a difference.
    if (record && (!MatchesMemObj(record.get(), kClipboardMode) || ownQuality_ < QUALITY_CURRENT)) {
        if (ApplyRecord(*record, kClipboardMode)) {
            loaded = true;
            if (IsConnected()) {
                SendProperty(PRP_ALL);
                sendOnConnect_ = 1;
            } else {
                sendOnConnect_ = 0;
            }
            dirty_ = 1;
        }
    }
    if (recurse != 0) {
        for (CTANDUBaseObj* child : ChildList(*this))
            child->PasteFromClipboard(rootDepth, 1, parentType);
    }
    // The notice waits until the children have been pasted, so a listener that reads the subtree
    // finds it complete.
    if (loaded) FireDataChanged(PRP_ALL, 0);
    if (parent_ == nullptr) RecalcQuality();
}

// ---- documents ----

std::int32_t CTANDUBaseObj::AttachDocument(const char* name,
                                           std::shared_ptr<CMemObjCollection> collection,
                                           int rootDepth) {
    CTreeGuard guard(*this);
    // A second document is refused and the first stays; SetOwnDocument is the way that replaces
    // one without this check.
    if (document_) return kAlreadyHasDocument;
    document_ = std::move(collection);
    SetDocumentName(name != nullptr ? name : "");
    // The null collection makes the load use GetDocument, which returns the document just set, so
    // document_ must be assigned first.
    LoadFromDocument(rootDepth, 1, nullptr);
    return 0;
}

void CTANDUBaseObj::SaveToDocument(int rootDepth, int recurse,
                                   const std::shared_ptr<CMemObjCollection>& collection) {
    CTreeGuard guard(*this);
    // A collection passed in goes before the object's own document. The choice is handed to the
    // children, so the whole subtree lands in one collection even if a child has a document of its
    // own.
    const std::shared_ptr<CMemObjCollection> document = collection ? collection : GetDocument();
    if (!document) return;
    const CMemObjCollection::Block held =
        document->Find(static_cast<std::uint32_t>(typeId_), std::max(rootDepth, 0), address_[0],
                       address_[1], address_[2], address_[3]);
    // As in CopyToClipboard, a copy of the held record is refilled and then put in its place. The
    // dirty flag is not cleared by saving; that is left to MarkSaved.
    std::unique_ptr<CMemObj> block =
        SaveToMemObj(held ? std::make_unique<CMemObj>(*held) : nullptr, kDocumentMode);
    if (!held || !document->Replace(held, *block)) document->AddHead(std::move(*block));
    if (recurse == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this)) child->SaveToDocument(rootDepth, 1, document);
}

void CTANDUBaseObj::MarkSaved(int recurse) {
    CTreeGuard guard(*this);
    dirty_ = 0;
    documentUsed_ = 1;
    // Saved defaults now count as cached values, while a quality of cached or better is not
    // lowered.
    if (ownQuality_ < QUALITY_CACHE) SetQuality(QUALITY_CACHE, 1);
    if (recurse == 0) return;
    for (CTANDUBaseObj* child : ChildList(*this)) child->MarkSaved(1);
}

void CTANDUBaseObj::LoadFromDocument(int rootDepth, int recurse,
                                     const std::shared_ptr<CMemObjCollection>& collection) {
    CTreeGuard guard(*this);
    const std::shared_ptr<CMemObjCollection> document = collection ? collection : GetDocument();
    if (!document) return;
    const CMemObjCollection::Block record = FindRecord(*document, rootDepth, true, 0);
    // An equal record is normally skipped when the values are current. A preset is applied even
    // then.
    if (record && (!MatchesMemObj(record.get(), kDocumentMode) || ownQuality_ < QUALITY_CURRENT ||
                   typeId_ == ID_TANDUPreset)) {
        if (ApplyRecord(*record, kDocumentMode)) {
            if (IsConnected()) {
                SendProperty(PRP_ALL);
                sendOnConnect_ = 1;
            } else {
                sendOnConnect_ = 0;
                SetQuality(QUALITY_CACHE, 1);
            }
            FireDataChanged(PRP_ALL, 0);
        }
    }
    // These flags are set whether or not a record was found. From here on the object counts as
    // unchanged, and SetHasComm gives it cached quality when the connection drops.
    dirty_ = 0;
    documentUsed_ = 1;
    if (recurse != 0) {
        for (CTANDUBaseObj* child : ChildList(*this))
            child->LoadFromDocument(rootDepth, recurse, document);
    }
    // Only the call at the top of the tree recalculates, so a load over many children does this
    // once at its end.
    if (parent_ == nullptr) RecalcQuality();
}

// ---- defaults, life ----

void CTANDUBaseObj::OpenDefault(int recurse, int updateRemote) {
    CTreeGuard guard(*this);
    SetDefaults();
    dirty_ = 1;
    SetQuality(QUALITY_DEFAULT, 1);
    FireDataChanged(PRP_ALL, 0);
    if (updateRemote != 0) {
        if (IsConnected()) {
            SendProperty(PRP_ALL);
            sendOnConnect_ = 1;
        } else {
            sendOnConnect_ = 0;
        }
    }
    if (recurse != 0) {
        for (CTANDUBaseObj* child : ChildList(*this)) child->OpenDefault(1, updateRemote);
    }
    if (parent_ == nullptr) RecalcQuality();
}

void CTANDUBaseObj::Init() {
    CTreeGuard guard(*this);
    // The type id comes from this call and is part of the key for records, so Init must come
    // before any load, save or paste.
    GetTypeName(typeName_, sizeof typeName_, &typeId_);
    typeName_[sizeof typeName_ - 1] = '\0';
    SetDefaults();
}

void CTANDUBaseObj::Shutdown() {
    CTreeGuard guard(*this);
    if (parent_ != nullptr) {
        // This gives up the parent list's reference, so the caller must hold one of its own to
        // keep the object alive for the rest of the method.
        parent_->RemoveChild(this);
        parent_ = nullptr;
    }
    RemoveChild(nullptr);
    document_.reset();
}

// ---- setters ----

template <class T>
int CTANDUBaseObj::SetScalar(EPropertyOrd ordinal, T& member, T value) {
    // Shared by the number setters: an equal value gives 0 with no traffic, a new one is stored,
    // marked dirty, sent and answered with 1. The member is changed before SendProperty, so what
    // is sent can be taken from it.
    CTreeGuard guard(*this);
    if (member == value) return 0;
    member = value;
    dirty_ = 1;
    SendProperty(ordinal);
    return 1;
}

int CTANDUBaseObj::SetCharProperty(EPropertyOrd ordinal, std::int8_t& member, std::int8_t value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetByteProperty(EPropertyOrd ordinal, std::uint8_t& member, std::uint8_t value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetShortProperty(EPropertyOrd ordinal, std::int16_t& member,
                                    std::int16_t value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetWordProperty(EPropertyOrd ordinal, std::uint16_t& member,
                                   std::uint16_t value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetIntProperty(EPropertyOrd ordinal, std::int32_t& member, std::int32_t value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetLongProperty(EPropertyOrd ordinal, std::int32_t& member, std::int32_t value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetULongProperty(EPropertyOrd ordinal, std::uint32_t& member,
                                    std::uint32_t value) {
    return SetScalar(ordinal, member, value);
}

// A NaN does not compare equal to itself, so setting it again counts as a change each time.
int CTANDUBaseObj::SetFloatProperty(EPropertyOrd ordinal, float& member, float value) {
    return SetScalar(ordinal, member, value);
}

int CTANDUBaseObj::SetStringProperty(EPropertyOrd ordinal, char* field, std::size_t fieldSize,
                                     platform::UStringView text) {
    // Text over the limit is refused as a whole before any conversion, and the field keeps what it
    // held.
    if (field == nullptr || fieldSize == 0 || text.size() > kMaxComTextLength) return 0;
    CTreeGuard guard(*this);
    if (!comTextToField(text, field, fieldSize)) return 0;
    dirty_ = 1;
    SendProperty(ordinal);
    return 1;
}

// ---- stream helpers ----

namespace {

bool streamed(int mode) {
    return mode == CTANDUBaseObj::kDocumentMode || mode == CTANDUBaseObj::kClipboardMode;
}

// A negative remainder turned straight into an unsigned size would become huge; here -3 gives 0.
std::size_t room(std::int32_t remaining) {
    return remaining > 0 ? static_cast<std::size_t>(remaining) : 0;
}

// Moves the cursor over a field of `size` bytes; for sizing (no buffer) only the count.
std::int32_t advance(int operation, std::uint8_t*& cursor, std::int32_t& remaining,
                     std::size_t size) {
    if (operation != CTANDUBaseObj::kSizeOf) cursor += size;
    // When sizing starts from 0 this goes negative, for instance to -4 after four bytes. That does
    // no harm there, as only the returned counts are added up.
    remaining -= static_cast<std::int32_t>(size);
    return static_cast<std::int32_t>(size);
}

// The common path for fixed-size fields. It returns the bytes used, 0 for a mode or operation that
// does not stream, and -1 when the reader or writer reports 0 bytes; the cursor then stays where
// it was.
template <class T, class Read, class Write>
std::int32_t streamNumber(int operation, int mode, std::uint8_t*& cursor, std::int32_t& remaining,
                          T& value, std::size_t size, Read read, Write write) {
    if (!streamed(mode)) return 0;
    if (operation == CTANDUBaseObj::kSizeOf) return advance(operation, cursor, remaining, size);
    std::size_t used = 0;
    if (operation == CTANDUBaseObj::kRead) {
        StreamReader reader{cursor, room(remaining)};
        used = read(reader, value);
    } else if (operation == CTANDUBaseObj::kWrite) {
        StreamWriter writer{cursor, room(remaining)};
        used = write(writer, value);
    } else {
        return 0;
    }
    if (used == 0) return -1;
    return advance(operation, cursor, remaining, size);
}

}  // namespace

// Streams a text as a two-byte length and its characters without a terminator: "ABC" takes 5
// bytes. The size therefore depends on the content and must be asked for again when the text
// changes.
std::int32_t CTANDUBaseObj::StreamText(int operation, int mode, std::uint8_t*& cursor,
                                       std::int32_t& remaining, char* text, std::size_t capacity) {
    if (!streamed(mode) || text == nullptr || capacity == 0) return 0;
    // At most capacity - 1 characters go out, so every text written reads back.
    const std::size_t length = ::strnlen(text, capacity - 1);
    switch (operation) {
        case kSizeOf:
            return advance(operation, cursor, remaining, length + 2);
        case kWrite: {
            // Checked for length and characters together, so a text that does not fit writes
            // nothing at all.
            if (room(remaining) < length + 2) return -1;
            StreamWriter writer{cursor, room(remaining)};
            writeShortField(writer, static_cast<std::int16_t>(length));
            writeBytesField(writer, text, length);
            return advance(operation, cursor, remaining, length + 2);
        }
        case kRead: {
            StreamReader reader{cursor, room(remaining)};
            const std::size_t used = readTextField(reader, text, capacity);
            if (used == 0) return -1;
            return advance(operation, cursor, remaining, used);
        }
        default:
            return 0;
    }
}

// Streams a block of fixed size with no length before it. Writing needs room for the whole block,
// while reading accepts less.
std::int32_t CTANDUBaseObj::StreamBytes(int operation, int mode, std::uint8_t*& cursor,
                                        std::int32_t& remaining, void* bytes,
                                        std::size_t capacity) {
    if (!streamed(mode) || bytes == nullptr) return 0;
    switch (operation) {
        case kSizeOf:
            return advance(operation, cursor, remaining, capacity);
        case kWrite: {
            if (room(remaining) < capacity) return -1;
            StreamWriter writer{cursor, capacity};
            writeBytesField(writer, bytes, capacity);
            return advance(operation, cursor, remaining, capacity);
        }
        case kRead: {
            // A short stream (an older document) gives what it has; the rest stays.
            const std::size_t available = std::min(capacity, room(remaining));
            StreamReader reader{cursor, available};
            readBytesField(reader, bytes, available);
            cursor += available;
            // The full capacity is returned even for a short read, so the caller's sum stays the
            // same. With capacity 8 and 5 bytes left, 5 are copied, the cursor moves by 5, nothing
            // remains and the result is 8.
            remaining = available < capacity ? 0 : remaining - static_cast<std::int32_t>(capacity);
            return static_cast<std::int32_t>(capacity);
        }
        default:
            return 0;
    }
}

std::int32_t CTANDUBaseObj::StreamShort(int operation, int mode, std::uint8_t*& cursor,
                                        std::int32_t& remaining, std::int16_t& value) {
    return streamNumber(
        operation, mode, cursor, remaining, value, kShortFieldSize,
        [](StreamReader& r, std::int16_t& v) { return readShortField(r, v); },
        [](StreamWriter& w, std::int16_t& v) { return writeShortField(w, v); });
}

std::int32_t CTANDUBaseObj::StreamInt(int operation, int mode, std::uint8_t*& cursor,
                                      std::int32_t& remaining, std::int32_t& value) {
    return streamNumber(
        operation, mode, cursor, remaining, value, kIntFieldSize,
        [](StreamReader& r, std::int32_t& v) { return readIntField(r, v); },
        [](StreamWriter& w, std::int32_t& v) { return writeIntField(w, v); });
}

std::int32_t CTANDUBaseObj::StreamLong(int operation, int mode, std::uint8_t*& cursor,
                                       std::int32_t& remaining, std::int32_t& value) {
    return StreamInt(operation, mode, cursor, remaining, value);
}

std::int32_t CTANDUBaseObj::StreamFloat(int operation, int mode, std::uint8_t*& cursor,
                                        std::int32_t& remaining, float& value) {
    return streamNumber(
        operation, mode, cursor, remaining, value, kFloatFieldSize,
        [](StreamReader& r, float& v) { return readFloatField(r, v); },
        [](StreamWriter& w, float& v) { return writeFloatField(w, v); });
}

std::int32_t CTANDUBaseObj::StreamByte(int operation, int mode, std::uint8_t*& cursor,
                                       std::int32_t& remaining, std::uint8_t& value) {
    return streamNumber(
        operation, mode, cursor, remaining, value, kByteFieldSize,
        [](StreamReader& r, std::uint8_t& v) { return readByteField(r, v); },
        [](StreamWriter& w, std::uint8_t& v) { return writeByteField(w, v); });
}

// ---- update helpers ----

namespace {

// Takes a value from a packet into a member. changed is only set and not cleared, so one flag can
// gather several fields; the caller must start it at 0. received and reported are set even when
// the value is the same.
template <class T>
void updateFromArg(CTANDUBaseObj::EPropertyOrd ordinal, CTANDUBaseObj::EPropertyOrd& reported,
                   kdp::CKDPBinPacket& packet, int index, int& changed, int& received, T& member,
                   std::uint32_t raw) {
    T value = static_cast<T>(raw);
    if (value != member) {
        if (value == static_cast<T>(TGL_TOGGLE) && packet.IsToggleArg(index)) {
            // A toggle carries no value of its own: 1 becomes 0 and anything else becomes 1. The
            // result is written back into the packet, so later readers find the real state there.
            value = static_cast<T>(member == static_cast<T>(1) ? 0 : 1);
            packet.SetToggleValue(static_cast<int>(value));
        }
        changed = 1;
        member = value;
    }
    received = 1;
    reported = ordinal;
}

std::uint32_t argOrValue(const kdp::CKDPBinPacket& packet, int index) {
    // Index -1 stands for the packet's own value field, other indexes for its arguments.
    return index == -1 ? packet.GetValue() : packet.GetArg(index);
}

}  // namespace

// The terminator can land at text[size], so the buffer must have size + 1 bytes: with size 4 it
// needs 5. The comparison covers that last byte too.
void CTANDUBaseObj::UpdateTextFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                      kdp::CKDPBinPacket& packet, int index, int& changed,
                                      int& received, char* text, std::size_t size) {
    const std::string value = packet.GetArgText(index, size);
    if (std::strncmp(text, value.c_str(), size + 1) != 0) changed = 1;
    const std::size_t length = std::min(value.size(), size);
    std::memcpy(text, value.data(), length);
    text[length] = '\0';
    received = 1;
    reported = ordinal;
}

void CTANDUBaseObj::UpdateByteFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                      kdp::CKDPBinPacket& packet, int index, int& changed,
                                      int& received, std::uint8_t& member) {
    updateFromArg(ordinal, reported, packet, index, changed, received, member,
                  argOrValue(packet, index));
}

void CTANDUBaseObj::UpdateShortFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                       kdp::CKDPBinPacket& packet, int index, int& changed,
                                       int& received, std::int16_t& member) {
    updateFromArg(ordinal, reported, packet, index, changed, received, member,
                  argOrValue(packet, index));
}

void CTANDUBaseObj::UpdateUShortFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                        kdp::CKDPBinPacket& packet, int index, int& changed,
                                        int& received, std::uint16_t& member) {
    updateFromArg(ordinal, reported, packet, index, changed, received, member,
                  argOrValue(packet, index));
}

void CTANDUBaseObj::UpdateLongFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                      kdp::CKDPBinPacket& packet, int index, int& changed,
                                      int& received, std::int32_t& member) {
    updateFromArg(ordinal, reported, packet, index, changed, received, member,
                  argOrValue(packet, index));
}

// Compares and stores the bytes as they lie in memory. The argument 0x0A000001 gives the bytes 0A
// 00 00 01, which a little-endian host holds as 0x0100000A. Toggles are not looked at here.
void CTANDUBaseObj::UpdateNetLongFromArg(EPropertyOrd ordinal, EPropertyOrd& reported,
                                         kdp::CKDPBinPacket& packet, int index, int& changed,
                                         int& received, std::uint32_t& member) {
    // The member holds its bytes in network order whatever the host's order.
    std::uint8_t bytes[4] = {};
    std::size_t count = 0;
    if (index == -1) {
        const std::uint16_t word = packet.GetValue();
        bytes[0] = static_cast<std::uint8_t>(word >> 8);
        bytes[1] = static_cast<std::uint8_t>(word);
        count = 2;
    } else {
        const std::uint32_t word = packet.GetArg(index);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
        count = 4;
    }
    std::uint32_t value = 0;
    // The packet's value has 16 bits only. Its two bytes are read as a short and widened, so
    // 0x1234 is held as 0x3412 on a little-endian host.
    if (count == 2) {
        std::uint16_t half = 0;
        std::memcpy(&half, bytes, 2);
        value = half;
    } else {
        std::memcpy(&value, bytes, 4);
    }
    if (value != member) {
        changed = 1;
        member = value;
    }
    received = 1;
    reported = ordinal;
}
