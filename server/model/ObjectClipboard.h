#pragma once

#include <functional>
#include <memory>

#include "server/core/service/MemObjCollection.h"

// The server-wide object clipboard: the one collection into which objects copy their
// settings and from which they paste. It exists from the first use on; the process
// (or a test) may install another one or none.
class ObjectClipboard {
  public:
    static std::shared_ptr<CMemObjCollection> Current();
    // Returns the previous one. With none installed, copy and paste do nothing.
    static std::shared_ptr<CMemObjCollection> Install(std::shared_ptr<CMemObjCollection> store);

    // The clipboard service object hooks in here to raise its ClipboardChanged after
    // every copy; an empty function removes the hook.
    static void SetChangedHook(std::function<void()> hook);
    static void NotifyChanged();
};
