/*
 * Keeps shared handles to immutable blocks in a list behind one mutex, with a remembered position
 * that searches start from and move. Find, FindWithSubKey and the merge step of Read share one
 * circular search; FindLike has its own, which steps past the current block first. Changes to a
 * block swap the handle in its list entry, so the entry and the position survive. Methods ending
 * in Locked expect the caller to hold the mutex, which is not recursive, so they must not call the
 * public methods.
 */
#include "server/core/service/MemObjCollection.h"

#include <utility>

namespace {

std::uint32_t getU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void putU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

void CMemObjCollection::RemoveAll() {
    // The old blocks move into this local list and are destroyed after the lock is released, so
    // freeing a long list does not hold up other callers.
    List gone;
    {
        std::lock_guard guard(mutex_);
        gone.swap(blocks_);
        // Set after the swap, because the old iterator may now point into `gone`.
        current_ = blocks_.end();
        loaded_ = false;
    }
}

CMemObjCollection::Block CMemObjCollection::AddHead(CMemObj block) {
    // The block is moved into shared storage before locking; the lock covers only the list
    // insertion.
    Block filed = std::make_shared<const CMemObj>(std::move(block));
    std::lock_guard guard(mutex_);
    blocks_.push_front(filed);
    return filed;
}

CMemObjCollection::Block CMemObjCollection::Replace(const Block& held, CMemObj block) {
    if (!held) return nullptr;
    Block filed = std::make_shared<const CMemObj>(std::move(block));
    // Declared before the guard, so it is destroyed after the unlock, and with it the old block if
    // this was the last handle.
    Block gone;
    std::lock_guard guard(mutex_);
    for (Block& entry : blocks_) {
        // Compares handles, not contents: an equal block filed separately is not taken for the
        // held one.
        if (entry != held) continue;
        gone = std::exchange(entry, filed);
        return filed;
    }
    return nullptr;
}

bool CMemObjCollection::Remove(std::uint32_t type, std::uint32_t key0, std::uint32_t key1,
                               std::uint32_t key2, std::uint32_t key3) {
    Block gone;
    std::lock_guard guard(mutex_);
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (!(*it)->Matches(type, 0, key0, key1, key2, key3)) continue;
        // Erasing the node would leave current_ dangling; at end() the next search starts from the
        // head again.
        if (it == current_) current_ = blocks_.end();
        gone = std::move(*it);
        blocks_.erase(it);
        return true;
    }
    return false;
}

// Tests the current block first, or the head when there is no position, then goes once round the
// list. With A, B, C and the position on B the order is B, C, A. A hit becomes the position, so
// repeating the same search returns the same block; a miss leaves the position alone. The mutex
// must be held.
template <typename Match>
CMemObjCollection::Block CMemObjCollection::findFromCurrentLocked(Match match) {
    if (!loaded_ || blocks_.empty()) return nullptr;
    const auto start = current_ != blocks_.end() ? current_ : blocks_.begin();
    auto it = start;
    do {
        if (match(**it)) {
            current_ = it;
            return *it;
        }
        if (++it == blocks_.end()) it = blocks_.begin();
    } while (it != start);
    return nullptr;
}

CMemObjCollection::Block CMemObjCollection::Find(std::uint32_t type, int skip, std::uint32_t key0,
                                                 std::uint32_t key1, std::uint32_t key2,
                                                 std::uint32_t key3) {
    std::lock_guard guard(mutex_);
    return findFromCurrentLocked(
        [&](const CMemObj& block) { return block.Matches(type, skip, key0, key1, key2, key3); });
}

CMemObjCollection::Block CMemObjCollection::FindWithSubKey(std::uint32_t subKey, std::uint32_t type,
                                                           int skip, std::uint32_t key0,
                                                           std::uint32_t key1, std::uint32_t key2,
                                                           std::uint32_t key3) {
    std::lock_guard guard(mutex_);
    return findFromCurrentLocked([&](const CMemObj& block) {
        return block.MatchesWithSubKey(subKey, type, skip, key0, key1, key2, key3);
    });
}

CMemObjCollection::Block CMemObjCollection::FindLike(const CMemObj& like, int skip) {
    std::lock_guard guard(mutex_);
    if (!loaded_ || blocks_.empty()) return nullptr;
    auto matches = [&](const CMemObj& block) {
        return block.Matches(like.GetType(), skip, like.GetKey(0), like.GetKey(1), like.GetKey(2),
                             like.GetKey(3));
    };
    // With no position yet there is nothing to step past, so the head itself is a candidate.
    if (current_ == blocks_.end()) {
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (matches(**it)) {
                current_ = it;
                return *it;
            }
        }
        return nullptr;
    }
    // The loop below stops on reaching the current block without testing it, so a lone block has
    // to be tested here.
    if (blocks_.size() == 1) return matches(**current_) ? *current_ : nullptr;
    auto it = current_;
    // With A, B, C and the position on B this tests C, then A. Repeated calls thus walk through
    // the matches in turn, and if only B matches the result is nothing.
    for (;;) {
        if (++it == blocks_.end()) it = blocks_.begin();
        if (it == current_) return nullptr;
        if (matches(**it)) {
            current_ = it;
            return *it;
        }
    }
}

bool CMemObjCollection::Contains(std::uint32_t type, int skip, std::uint32_t key0,
                                 std::uint32_t key1, std::uint32_t key2, std::uint32_t key3) {
    // This goes through Find, so a hit also moves the current position and changes where the next
    // search starts.
    return Find(type, skip, key0, key1, key2, key3) != nullptr;
}

bool CMemObjCollection::ContainsWithSubKey(std::uint32_t subKey, std::uint32_t type, int skip,
                                           std::uint32_t key0, std::uint32_t key1,
                                           std::uint32_t key2, std::uint32_t key3) {
    return FindWithSubKey(subKey, type, skip, key0, key1, key2, key3) != nullptr;
}

std::size_t CMemObjCollection::GetCount() const {
    std::lock_guard guard(mutex_);
    return blocks_.size();
}

std::size_t CMemObjCollection::GetStreamSize() const {
    std::lock_guard guard(mutex_);
    std::size_t size = kHeaderBytes;
    for (const Block& block : blocks_) size += block->GetStreamSize();
    return size;
}

std::size_t CMemObjCollection::Write(std::span<std::uint8_t> buffer) const {
    std::lock_guard guard(mutex_);
    // Summed here rather than through GetStreamSize(), which would lock the mutex a second time.
    // Holding one lock throughout also keeps the size, the count and the blocks in step.
    std::size_t size = kHeaderBytes;
    for (const Block& block : blocks_) size += block->GetStreamSize();
    if (buffer.size() < size) return 0;
    putU32(buffer.data(), kMagic);
    putU32(buffer.data() + 4, static_cast<std::uint32_t>(blocks_.size()));
    std::size_t offset = kHeaderBytes;
    for (const Block& block : blocks_) offset += block->Write(buffer.subspan(offset));
    return offset;
}

bool CMemObjCollection::Read(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < kHeaderBytes || getU32(buffer.data()) != kMagic) return false;
    const std::uint32_t count = getU32(buffer.data() + 4);
    std::size_t offset = kHeaderBytes;
    std::lock_guard guard(mutex_);
    // The count is only a loop bound and reserves nothing, so a count larger than the input ends
    // at the first block that fails to read. Bytes after the last counted block are ignored.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto block = std::make_shared<CMemObj>();
        const std::size_t used = block->Read(buffer.subspan(offset));
        // Zero can only mean failure, since even an empty block takes 28 bytes.
        if (used == 0) return false;
        offset += used;
        mergeLocked(std::move(block));
    }
    return true;
}

void CMemObjCollection::mergeLocked(Block block) {
    auto like = [&](const CMemObj& held) {
        return held.Matches(block->GetType(), 0, block->GetKey(0), block->GetKey(1),
                            block->GetKey(2), block->GetKey(3));
    };
    // Every held block is a candidate, the current one included, so reading a
    // block that is held already never files a second copy of it.
    if (Block held = findFromCurrentLocked(like)) {
        // The held block keeps its keys and sub key; it is replaced rather than
        // changed so handles given out earlier keep the data they saw.
        CMemObj merged(*held);
        // The search has just moved current_ to the held entry, so the assignment through it below
        // replaces the handle in that same place in the list.
        merged.AttachData(block->GetData());
        *current_ = std::make_shared<const CMemObj>(std::move(merged));
        return;
    }
    blocks_.push_front(std::move(block));
}

bool CMemObjCollection::IsLoaded(int set) {
    std::lock_guard guard(mutex_);
    // Zero only queries. Nothing passed here clears the flag; RemoveAll does that.
    if (set != 0) loaded_ = true;
    return loaded_;
}
