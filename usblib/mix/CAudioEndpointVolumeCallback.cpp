/*
 * Takes volume notifications in and hands them to readers on other threads by copy, with one lock
 * over the values and their count.
 */
#include "usblib/mix/CAudioEndpointVolumeCallback.h"

namespace mix {

bool CAudioEndpointVolumeCallback::OnNotify(const sys::EndpointNotification* data) {
    if (!data) return false;
    {
        std::lock_guard guard(lock_);
        last_.eventContext = data->eventContext;
        last_.muted = data->muted;
        last_.masterVolume = data->masterVolume;
        last_.channels = data->channels;
        ++notifications_;
    }
    // Set once the values are stored and the lock is free, so a woken waiter finds them ready.
    changed_.Set();
    return true;
}

sys::EndpointNotification CAudioEndpointVolumeCallback::LastNotification() const {
    std::lock_guard guard(lock_);
    return last_;
}

std::uint64_t CAudioEndpointVolumeCallback::Notifications() const {
    std::lock_guard guard(lock_);
    return notifications_;
}

void CAudioEndpointVolumeCallback::Store(bool muted, float masterVolume, std::uint64_t seen) {
    std::lock_guard guard(lock_);
    // Seen at 3 and now 4: the notified values stay.
    if (notifications_ != seen) return;
    last_.muted = muted;
    last_.masterVolume = masterVolume;
}

}  // namespace mix
