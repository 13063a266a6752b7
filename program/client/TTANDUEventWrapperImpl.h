/*
 * Ties a new sink to a new link and hands both to advise, once the previous binding is gone.
 */
#pragma once

#include "platform/com/ComObject.h"
#include "program/client/ServerError.h"

namespace client {

template <class Sink, class... Args>
void TTANDUEventWrapper::bindSink(const platform::com::ComPtr<platform::com::IDispatch>& object,
                                  Args... args) {
    unbind();
    // Each binding needs its own link, since unbind cuts the old one for good.
    auto link = std::make_shared<EventLink>(this);
    platform::com::ComPtr<platform::com::ComObject<Sink>> sink;
    check(platform::com::ComObject<Sink>::create(&sink, link, args...));
    advise(object, static_cast<platform::com::IDispatch*>(sink.get()), std::move(link));
}

}  // namespace client
