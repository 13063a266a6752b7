/*
 * Wraps COM server objects so that tests can make them refuse calls, count calls and keep
 * crossover settings. A ChannelStandIn intercepts the property that hands out filters and returns
 * a FilterStandIn around the server's own filter; other calls go through Forwarder to the wrapped
 * object. While a FilterStandIn holds a crossover, it answers the type, frequency, gain-slope and
 * bandwidth properties from its own copy, and it has the wrapped filter fire the change event
 * because clients are connected there.
 */
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

namespace filter::testing {

using platform::com::ComPtr;
using platform::com::DispId;
using platform::com::Guid;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::InvokeKind;
using platform::com::Variant;

// An object that passes every call on to a server object; the stand-ins below answer
// a few calls themselves. Events come from the server object itself (its connection
// points are the server object's).
class Forwarder : public IDispatch {
  public:
    explicit Forwarder(ComPtr<IDispatch> inner) : inner_(std::move(inner)) {}
    virtual ~Forwarder() = default;

    // IUnknown and IDispatch answer with the wrapper, so calls made through them can be
    // intercepted. Any other interface comes straight from the wrapped object, and calls on it
    // bypass this class.
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == platform::com::IUnknown::kIid || iid == IDispatch::kIid) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return platform::com::S_OK;
        }
        return inner_->QueryInterface(iid, out);
    }
    std::uint32_t AddRef() override { return ++count_; }
    // The result of the atomic decrement is kept in a local: only one caller can see it reach 0,
    // and no member may be read after the delete.
    std::uint32_t Release() override {
        const std::uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        return inner_->Invoke(dispId, kind, args, result);
    }

  protected:
    ComPtr<IDispatch> inner_;

  private:
    // Starts at 0, so a new object has no owner until a holder calls AddRef.
    std::atomic<std::uint32_t> count_{0};
};

// A server filter on a unit that keeps crossovers (the simulated unit's processing
// blocks do not), and that can refuse its next SetAll with a text of our choosing.
class FilterStandIn final : public Forwarder {
  public:
    using Forwarder::Forwarder;

    // Holds for one SetAll only. A second call before that replaces the text.
    void RefuseNextSetAll(std::u16string text) { refusal_ = std::move(text); }
    // The next put of that property is refused with `text`.
    void RefuseNextPut(DispId property, std::u16string text) {
        // There is room for one pending put refusal, so arming another property drops the earlier
        // one.
        refusedPut_ = property;
        putRefusal_ = std::move(text);
    }
    // Refused calls are counted as well.
    int SetAllCalls() const { return setAlls_; }
    // The puts of `property` asked of this filter so far.
    int Puts(DispId property) const {
        // Looks up without inserting, so a property that was never put reads 0 and the map stays
        // unchanged.
        const auto found = puts_.find(property);
        return found == puts_.end() ? 0 : found->second;
    }

    // Counting comes first, then refusals, then the crossover's own answers; what is left goes to
    // the wrapped filter. Moving the refusals ahead of the counters would hide refused calls from
    // Puts and SetAllCalls.
    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        using namespace TANDUServeLib;
        using D = ITANDUFilter::Dispid;
        if (kind == InvokeKind::PropertyPut) ++puts_[dispId];
        if (kind == InvokeKind::PropertyPut && putRefusal_ && dispId == refusedPut_) {
            // The text is copied out before the reset destroys it. The reset lets the next put of
            // this property through again.
            const std::u16string text = *putRefusal_;
            putRefusal_.reset();
            return platform::com::reportError(text, 2, ITANDUFilter::kIid,
                                              u"TANDUServe.TANDUFilter");
        }
        if (dispId == D::SetAll && args.size() == 4) {
            ++setAlls_;
            if (refusal_) {
                const std::u16string text = *refusal_;
                refusal_.reset();
                return platform::com::reportError(text, 2, ITANDUFilter::kIid,
                                                  u"TANDUServe.TANDUFilter");
            }
            EFilterType type = FT_NONE;
            // Filled as a local, so a conversion that fails halfway leaves the crossover kept so
            // far untouched.
            Crossover kept;
            if (platform::com::failed(platform::com::fromVariant(args[0], type)) ||
                platform::com::failed(platform::com::fromVariant(args[1], kept.frequency)) ||
                platform::com::failed(platform::com::fromVariant(args[2], kept.gainSlope)) ||
                platform::com::failed(platform::com::fromVariant(args[3], kept.bandwidth))) {
                // Arguments that do not convert go to the wrapped filter, whose answer the caller
                // gets.
                return Forwarder::Invoke(dispId, kind, args, result);
            }
            // Relies on the crossover types being the ones numbered from FT_BESSEL to
            // FT_LINKWITZ_RILEY.
            if (type < FT_BESSEL || type > FT_LINKWITZ_RILEY) {
                // The kept crossover must go before the call is passed on, or later reads would
                // still return its values instead of the wrapped filter's.
                crossover_.reset();
                return Forwarder::Invoke(dispId, kind, args, result);
            }
            kept.type = type;
            // The wrapped filter is not given these values. It is only asked to announce a change,
            // and clients then read them back through this object.
            crossover_ = kept;
            return Announce();
        }
        // Without a kept crossover this object adds only counting and refusals.
        if (!crossover_) return Forwarder::Invoke(dispId, kind, args, result);
        // A get may arrive combined with other invoke flags, so it is tested by flag and only
        // counts if there is somewhere to put the result.
        const bool get = platform::com::hasKind(kind, InvokeKind::PropertyGet) && result != nullptr;
        const bool put = kind == InvokeKind::PropertyPut && args.size() == 1;
        // Set by the three cases that break out of the switch. The others return, so it is not
        // null below.
        float* field = nullptr;
        switch (dispId) {
            case D::Type:
                if (get) {
                    *result = Variant(crossover_->type);
                    return platform::com::S_OK;
                }
                // A put of the type ends the kept crossover, and the wrapped filter takes over
                // from there.
                crossover_.reset();
                return Forwarder::Invoke(dispId, kind, args, result);
            case D::Frequency:
                field = &crossover_->frequency;
                break;
            case D::GainSlope:
                field = &crossover_->gainSlope;
                break;
            case D::Bandwidth:
                field = &crossover_->bandwidth;
                break;
            default:
                return Forwarder::Invoke(dispId, kind, args, result);
        }
        if (get) {
            *result = Variant(*field);
            return platform::com::S_OK;
        }
        // Converts straight into the kept crossover, then announces the change like SetAll does.
        if (put && platform::com::succeeded(platform::com::fromVariant(args[0], *field))) {
            return Announce();
        }
        return Forwarder::Invoke(dispId, kind, args, result);
    }

  private:
    struct Crossover {
        TANDUServeLib::EFilterType type = TANDUServeLib::FT_NONE;
        float frequency = 0, gainSlope = 0, bandwidth = 0;
    };
    // The server object tells its clients, as it would after a change of its own.
    HRESULT Announce() {
        // Fired on the wrapped filter, since clients are connected to its events. The property
        // named is PRP_TYPE even after a put of frequency, gain-slope or bandwidth. The result
        // becomes that of the put, although the value is already stored.
        return TANDUServeLib::ITANDUFilterProxy(inner_).FireDataChanged(TANDUServeLib::PRP_TYPE);
    }

    // Empty means that the wrapped filter answers for itself.
    std::optional<Crossover> crossover_;
    std::optional<std::u16string> refusal_;
    std::optional<std::u16string> putRefusal_;
    // Has a meaning only while putRefusal_ holds a text.
    DispId refusedPut_ = 0;
    int setAlls_ = 0;
    std::map<DispId, int> puts_;
};

// A microphone or processing block whose filters are FilterStandIns, the same one for
// a node each time.
class ChannelStandIn final : public Forwarder {
  public:
    ChannelStandIn(ComPtr<IDispatch> inner, DispId getFilter)
        : Forwarder(std::move(inner)), getFilter_(getFilter) {}

    ComPtr<FilterStandIn> Filter(int node) {
        auto found = filters_.find(node);
        if (found != filters_.end()) return found->second;
        Variant argument(static_cast<std::int16_t>(node));
        Variant value;
        ComPtr<IDispatch> inner;
        if (platform::com::failed(inner_->Invoke(getFilter_, InvokeKind::PropertyGet,
                                                 std::span<Variant>(&argument, 1), &value)) ||
            platform::com::failed(platform::com::fromVariant(value, inner))) {
            return {};
        }
        ComPtr<FilterStandIn> standIn(new FilterStandIn(inner));
        filters_[node] = standIn;
        return standIn;
    }

    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        std::int16_t node = 0;
        if (dispId == getFilter_ && args.size() == 1 && result != nullptr &&
            platform::com::succeeded(platform::com::fromVariant(args[0], node))) {
            // Nodes the server refuses are refused by the server.
            const HRESULT hr = Forwarder::Invoke(dispId, kind, args, result);
            if (platform::com::failed(hr)) return hr;
            ComPtr<FilterStandIn> standIn = Filter(node);
            *result = Variant(ComPtr<IDispatch>(standIn.get()));
            return platform::com::S_OK;
        }
        return Forwarder::Invoke(dispId, kind, args, result);
    }

  private:
    DispId getFilter_;
    std::map<int, ComPtr<FilterStandIn>> filters_;
};

}  // namespace filter::testing
