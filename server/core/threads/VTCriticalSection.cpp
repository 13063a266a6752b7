/*
 * Wraps a recursive mutex; depth_ changes only while the mutex is owned, so Leave lowers it before
 * unlocking.
 */
#include "server/core/threads/VTCriticalSection.h"

void CVTCriticalSection::Enter() {
    mutex_.lock();
    if (depth_++ == 0) held_.store(true);
}

bool CVTCriticalSection::TryEnter() {
    if (!mutex_.try_lock()) return false;
    if (depth_++ == 0) held_.store(true);
    return true;
}

void CVTCriticalSection::Leave() {
    if (--depth_ == 0) held_.store(false);
    mutex_.unlock();
}
