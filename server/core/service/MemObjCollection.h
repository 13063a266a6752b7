#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>

#include "server/core/service/MemObj.h"

// A locked list of keyed data blocks, newest first: the server-wide object
// clipboard and the content of configuration documents. Serialised
// (little-endian) as the magic 0xFF88FF88, the block count and the blocks from the
// head.
//
// Lookups hand out shared read-only handles: a block another client removes stays
// valid for whoever still holds it, and nobody changes a block that another client's
// write may be reading. A block is filed as the collection's own copy and changed only
// by putting a new one in its place (Replace). Searches remember the last hit and start
// from it; while the loaded flag is clear they find nothing.
class CMemObjCollection {
  public:
    using Block = std::shared_ptr<const CMemObj>;

    static constexpr std::uint32_t kMagic = 0xFF88FF88;
    static constexpr std::size_t kHeaderBytes = 8;

    CMemObjCollection() = default;
    virtual ~CMemObjCollection() = default;

    CMemObjCollection(const CMemObjCollection&) = delete;
    CMemObjCollection& operator=(const CMemObjCollection&) = delete;

    // Empties the list, forgets the current position and clears the loaded flag.
    void RemoveAll();
    // Files the block at the head; returns the handle of what is filed.
    Block AddHead(CMemObj block);
    // Puts `block` in the place of `held` (the current position stays there); returns
    // the new handle, or nothing when `held` is no longer in the list. Handles to
    // `held` keep what they saw.
    Block Replace(const Block& held, CMemObj block);
    // Removes the first block that matches with all four keys compared.
    bool Remove(std::uint32_t type, std::uint32_t key0, std::uint32_t key1, std::uint32_t key2,
                std::uint32_t key3);

    // From the current position (tested first) round the list back to it.
    Block Find(std::uint32_t type, int skip, std::uint32_t key0, std::uint32_t key1,
               std::uint32_t key2, std::uint32_t key3);
    Block FindWithSubKey(std::uint32_t subKey, std::uint32_t type, int skip, std::uint32_t key0,
                         std::uint32_t key1, std::uint32_t key2, std::uint32_t key3);
    // The next block like `like` after the current position, wrapping; the current
    // block itself is tested only when it is the only one.
    Block FindLike(const CMemObj& like, int skip);

    bool Contains(std::uint32_t type, int skip, std::uint32_t key0, std::uint32_t key1,
                  std::uint32_t key2, std::uint32_t key3);
    bool ContainsWithSubKey(std::uint32_t subKey, std::uint32_t type, int skip, std::uint32_t key0,
                            std::uint32_t key1, std::uint32_t key2, std::uint32_t key3);

    std::size_t GetCount() const;
    std::size_t GetStreamSize() const;

    // Bytes written, or 0 when the buffer is smaller than GetStreamSize().
    std::size_t Write(std::span<std::uint8_t> buffer) const;
    // Merges a serialised collection: a block like one already held replaces that
    // block's data, any other goes to the head. Fails on a bad header, a short
    // input or a wrong check value; blocks merged before the failure stay.
    bool Read(std::span<const std::uint8_t> buffer);

    // A non-zero `set` sets the loaded flag first; returns the flag.
    bool IsLoaded(int set = 0);

  private:
    using List = std::list<Block>;

    template <typename Match>
    Block findFromCurrentLocked(Match match);
    void mergeLocked(Block block);

    mutable std::mutex mutex_;
    List blocks_;
    List::iterator current_ = blocks_.end();
    bool loaded_ = false;
};
