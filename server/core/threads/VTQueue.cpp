/*
 * Keeps items in a locked list sorted by priority, so taking the next one is just removing the
 * front. Every path that changes the list holds the lock and also updates an atomic count, which
 * lets the size be read without locking. Clear and Trim first move the unwanted items into a local
 * list and call OnDiscard only after their own hold on the lock has ended. Payloads are never
 * freed here; an item only records whether it owns one and reports a leak if it is destroyed still
 * owning it.
 */
#include "server/core/threads/VTQueue.h"

#include <utility>

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"

std::uint32_t CVTQueueItem::NextId() {
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

CVTQueueItem::CVTQueueItem(std::uint16_t type, std::int32_t priority, void* payload, bool owned)
    : id_(NextId()), type_(type), priority_(priority), payload_(payload), owned_(owned) {}

CVTQueueItem::CVTQueueItem(CVTQueueItem&& source)
    : id_(NextId()),
      type_(source.type_),
      priority_(source.priority_),
      payload_(source.payload_),
      owned_(source.owned_) {
    // Leaves one owner: otherwise both items would claim the same payload and the source would
    // report a leak when destroyed. A payload that was not owned stays visible in both.
    if (source.owned_) source.SetPayload(nullptr, false);
}

CVTQueueItem::~CVTQueueItem() {
    if (owned_ && payload_ != nullptr) vtSetLastError(kVTErrorMemoryLeak);
}

void CVTQueueItem::SetPayload(void* payload, bool owned) {
    payload_ = payload;
    owned_ = owned;
}

void* CVTQueueItem::TakePayload() {
    void* payload = payload_;
    SetPayload(nullptr, false);
    return payload;
}

CVTQueue::~CVTQueue() {
    CVTQueue::Clear();
}

std::uint32_t CVTQueue::Add(std::uint16_t type, std::int32_t priority, void* payload, bool owned) {
    return Insert(std::make_unique<CVTQueueItem>(type, priority, payload, owned));
}

std::uint32_t CVTQueue::Insert(ItemPtr item) {
    if (!item) return 0;
    // Read before the move, which leaves the pointer null; once the lock is released another
    // thread may already have popped and destroyed the item.
    std::uint32_t id = item->GetId();
    CVTLock guard(lock_);
    // Passing equal priorities keeps arrival order: with 5, 3, 3, 1 queued, a new 3 lands just
    // before the 1.
    auto at = items_.begin();
    while (at != items_.end() && (*at)->GetPriority() >= item->GetPriority()) ++at;
    items_.insert(at, std::move(item));
    ++count_;
    return id;
}

CVTQueue::ItemPtr CVTQueue::PopHead() {
    CVTLock guard(lock_);
    if (items_.empty()) return nullptr;
    ItemPtr item = std::move(items_.front());
    items_.pop_front();
    --count_;
    return item;
}

void CVTQueue::PushFront(ItemPtr item) {
    if (!item) return;
    CVTLock guard(lock_);
    items_.push_front(std::move(item));
    ++count_;
}

void CVTQueue::Clear() {
    std::list<ItemPtr> thrown;
    {
        CVTLock guard(lock_);
        thrown.swap(items_);
        count_.store(0);
    }
    for (ItemPtr& item : thrown) Discard(std::move(item));
}

bool CVTQueue::Trim(std::size_t keep) {
    std::list<ItemPtr> thrown;
    {
        CVTLock guard(lock_);
        // Items leave from the front, so the highest priorities go first: trimming 5, 3, 1 to one
        // item leaves the 1.
        while (items_.size() > keep) {
            thrown.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        count_.store(items_.size());
    }
    for (ItemPtr& item : thrown) Discard(std::move(item));
    return true;
}

void CVTQueue::OnDiscard(CVTQueueItem& /*item*/) {}

CVTQueue::ItemPtr CVTQueue::Unlink(const Match& match) {
    CVTLock guard(lock_);
    for (auto at = items_.begin(); at != items_.end(); ++at) {
        if (match(**at)) {
            ItemPtr item = std::move(*at);
            items_.erase(at);
            --count_;
            return item;
        }
    }
    return nullptr;
}

std::vector<CVTQueue::ItemPtr> CVTQueue::UnlinkAll(const Match& match) {
    std::vector<ItemPtr> taken;
    CVTLock guard(lock_);
    for (auto at = items_.begin(); at != items_.end();) {
        if (match(**at)) {
            taken.push_back(std::move(*at));
            at = items_.erase(at);
        } else {
            ++at;
        }
    }
    count_.store(items_.size());
    return taken;
}

bool CVTQueue::Contains(const Match& match) {
    CVTLock guard(lock_);
    for (const ItemPtr& item : items_) {
        if (match(*item)) return true;
    }
    return false;
}

void CVTQueue::ForEach(const std::function<void(const CVTQueueItem&)>& visit) {
    // The lock is held for the whole walk, so a slow visitor stalls other threads, and one that
    // removes items would break the iteration.
    CVTLock guard(lock_);
    for (const ItemPtr& item : items_) visit(*item);
}

bool CVTQueue::PutBack(ItemPtr item) {
    if (!item) return false;
    CVTLock guard(lock_);
    // Unlike Insert, this stops at an equal priority: a 3 returned to 5, 3, 3 goes behind the 5
    // and ahead of both 3s, which arrived after it.
    auto at = items_.begin();
    while (at != items_.end() && (*at)->GetPriority() > item->GetPriority()) ++at;
    bool head = at == items_.begin();
    items_.insert(at, std::move(item));
    ++count_;
    return head;
}

void CVTQueue::Discard(ItemPtr item) {
    if (!item) return;
    // The item is still intact during the call and is destroyed when this function returns, so
    // OnDiscard is the last chance to take out an owned payload.
    OnDiscard(*item);
}

void CVTQueue::DiscardAll(std::vector<ItemPtr> items) {
    for (ItemPtr& item : items) Discard(std::move(item));
}
