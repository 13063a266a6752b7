#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "server/core/threads/VTCriticalSection.h"

// One entry of a CVTQueue. The payload is an untyped pointer with an owned flag: the
// item never frees it, because only the queue that put it there knows its type (a
// derived queue frees it in OnDiscard, the consumer of a popped item after taking
// it out). An item destroyed while it still owns a payload sets the last error 1014.
class CVTQueueItem {
  public:
    // Ids come from one process-wide counter: the first item gets 1.
    CVTQueueItem(std::uint16_t type, std::int32_t priority, void* payload = nullptr,
                 bool owned = false);
    // A new item (new id) with the type and priority of `source`, taking over its
    // payload; when `source` owned it, the ownership moves here and `source` is emptied.
    CVTQueueItem(CVTQueueItem&& source);
    virtual ~CVTQueueItem();
    CVTQueueItem(const CVTQueueItem&) = delete;
    CVTQueueItem& operator=(const CVTQueueItem&) = delete;
    CVTQueueItem& operator=(CVTQueueItem&&) = delete;

    virtual void SetPayload(void* payload, bool owned);
    virtual void* GetPayload() const { return payload_; }
    virtual bool IsOwned() const { return owned_; }
    // Hands the payload to the caller and leaves the item empty and not owning.
    void* TakePayload();

    std::uint32_t GetId() const { return id_; }
    std::uint16_t GetType() const { return type_; }
    std::int32_t GetPriority() const { return priority_; }
    // Only while the item is outside any queue (the order is fixed at insertion).
    void SetPriority(std::int32_t priority) { priority_ = priority; }

  private:
    static std::uint32_t NextId();

    std::uint32_t id_;
    std::uint16_t type_;
    std::int32_t priority_;
    void* payload_;
    bool owned_;
};

// A locked queue of items ordered by priority, larger first, equal priorities in
// order of arrival. Any thread may use it. OnDiscard sees every item the queue throws
// away itself; it runs outside the queue's lock. A derived class that overrides
// OnDiscard calls Clear in its own destructor (the base destructor can only reach the
// base OnDiscard).
class CVTQueue {
  public:
    using ItemPtr = std::unique_ptr<CVTQueueItem>;
    using Match = std::function<bool(const CVTQueueItem&)>;

    CVTQueue() = default;
    virtual ~CVTQueue();
    CVTQueue(const CVTQueue&) = delete;
    CVTQueue& operator=(const CVTQueue&) = delete;

    // Returns the new item's id; 0 when refused (the item is then discarded).
    virtual std::uint32_t Add(std::uint16_t type, std::int32_t priority, void* payload = nullptr,
                              bool owned = false);
    // Links the item behind every item of the same or higher priority; returns its id,
    // 0 for no item. An override that refuses an item discards it and returns 0.
    virtual std::uint32_t Insert(ItemPtr item);
    // The first item, which the caller now owns, or nullptr when empty.
    virtual ItemPtr PopHead();
    // Links the item first, ahead of everything whatever its priority.
    virtual void PushFront(ItemPtr item);
    virtual void Clear();
    // Throws away items from the head until at most `keep` remain. Always true.
    virtual bool Trim(std::size_t keep);

    std::size_t GetCount() const { return count_.load(); }
    bool IsEmpty() const { return GetCount() == 0; }

    // The queue's lock, for derived queues that combine several steps. Re-entrant.
    CVTCriticalSection& QueueLock() { return lock_; }

  protected:
    // Called for every item the queue itself throws away, before it is destroyed.
    virtual void OnDiscard(CVTQueueItem& item);

    // Helpers for derived queues; each takes the lock itself.
    ItemPtr Unlink(const Match& match);                  // the first match, or nullptr
    std::vector<ItemPtr> UnlinkAll(const Match& match);  // every match, in queue order
    bool Contains(const Match& match);
    void ForEach(const std::function<void(const CVTQueueItem&)>& visit);
    // Returns an item taken from the head to its place: ahead of items of the same
    // or lower priority, behind higher ones that came meanwhile. True when it is
    // the head again.
    bool PutBack(ItemPtr item);
    // OnDiscard, then destroy.
    void Discard(ItemPtr item);
    void DiscardAll(std::vector<ItemPtr> items);

  private:
    CVTCriticalSection lock_;
    std::list<ItemPtr> items_;
    std::atomic<std::size_t> count_{0};
};
