/*
 * Keeps one process-wide collection and one change hook behind a single mutex. Both are handed out
 * as shared pointers, so a caller can go on using what it took while another thread swaps it.
 */
#include "server/model/ObjectClipboard.h"

#include <mutex>
#include <utility>

namespace {

struct ClipboardState {
    std::mutex mutex;
    std::shared_ptr<CMemObjCollection> store = std::make_shared<CMemObjCollection>();
    std::shared_ptr<const std::function<void()>> hook;
};

ClipboardState& state() {
    static ClipboardState instance;
    return instance;
}

}  // namespace

std::shared_ptr<CMemObjCollection> ObjectClipboard::Current() {
    std::lock_guard guard(state().mutex);
    return state().store;
}

std::shared_ptr<CMemObjCollection> ObjectClipboard::Install(
    std::shared_ptr<CMemObjCollection> store) {
    std::lock_guard guard(state().mutex);
    state().store.swap(store);
    return store;
}

void ObjectClipboard::SetChangedHook(std::function<void()> hook) {
    auto held = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    std::lock_guard guard(state().mutex);
    state().hook = std::move(held);
}

void ObjectClipboard::NotifyChanged() {
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard guard(state().mutex);
        hook = state().hook;
    }
    // Runs outside the lock, so the hook may itself call back into this class; a hook replaced
    // meanwhile can still run once more.
    if (hook) (*hook)();
}
