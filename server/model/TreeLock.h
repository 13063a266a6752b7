#pragma once

#include <functional>
#include <memory>
#include <mutex>

// The lock of one object tree (a unit and its blocks, or a block on its own): one
// recursive mutex guards every record and child list of the tree. Events raised
// while a thread holds a tree lock are held back and delivered, in the order they
// were raised, once that thread has let go of its last tree lock, so no client sink
// runs under the lock and a sink may call back into the tree.
class CTreeLock {
  public:
    std::recursive_mutex& Mutex() { return mutex_; }

    // Runs `event` now when this thread holds no tree lock, otherwise once it has
    // released the last one.
    static void Deliver(std::function<void()> event);
    // True while this thread holds any tree lock.
    static bool HeldByThisThread();

  private:
    friend class CTreeGuard;
    static void Entered();
    static void Left();

    std::recursive_mutex mutex_;
};

// Holds the lock of an object's tree. The object may move to another tree (joining a
// parent, leaving it) while the guard waits; the guard then takes the new tree's lock.
class CTreeGuard {
  public:
    template <class Object>
    explicit CTreeGuard(const Object& object) {
        for (;;) {
            std::shared_ptr<CTreeLock> lock = object.TreeLock();
            lock->Mutex().lock();
            if (object.TreeLock() == lock) {
                lock_ = std::move(lock);
                break;
            }
            lock->Mutex().unlock();
        }
        CTreeLock::Entered();
    }
    ~CTreeGuard() {
        lock_->Mutex().unlock();
        CTreeLock::Left();
    }
    CTreeGuard(const CTreeGuard&) = delete;
    CTreeGuard& operator=(const CTreeGuard&) = delete;

  private:
    std::shared_ptr<CTreeLock> lock_;
};
