/*
 * Links a filter node in the editor with its filter on the server, in both directions. Bind
 * attaches the wrapper; from then on a DataChanged event makes Reload read the filter and refresh
 * the node. The Put methods and SetAll go through Write, which sends one command and calls Reload
 * when it is refused. Until Bind has run, Reload and these writes do nothing.
 */
#include "program/dialogs/filter/FilterNodeBinding.h"

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"

namespace filter {

using namespace TANDUServeLib;

FilterNodeBinding::FilterNodeBinding(TTANDUFilterNode& node, shell::MessageBoxPresenter& presenter,
                                     QObject* parent)
    : QObject(parent), node_(node), presenter_(presenter) {
    // The node keeps a pointer to this binding until the destructor clears it, so the node must
    // outlive the binding.
    node_.SetServer(this);
    // Which property changed is ignored: each event reads all five values again.
    connect(&wrapper_, &client::TTANDUFilter::DataChanged, this,
            [this](EPropertyOrd) { Reload(); });
}

FilterNodeBinding::~FilterNodeBinding() {
    node_.SetServer(nullptr);
}

void FilterNodeBinding::Bind(const ITANDUFilterProxy& filter) {
    wrapper_.bind(filter);
    std::int16_t number = 0;
    client::check(filter.get_Node(&number));
    node_.SetNodeNumber(number);
}

void FilterNodeBinding::RequestAll() {
    client::check(wrapper_.object().FireDataChanged(PRP_ALL));
}

bool FilterNodeBinding::Reload() {
    if (!wrapper_.isBound()) return false;
    const ITANDUFilterProxy filter = wrapper_.object();
    EFilterType type = FT_NONE;
    EOnOffToggle bypass = TGL_OFF;
    ServerFilterValues values;
    // The values are collected first and handed over only when every read succeeded, so a failure
    // half way leaves the node as it was.
    try {
        client::check(filter.get_Type(&type));
        client::check(filter.get_Frequency(&values.frequency));
        client::check(filter.get_GainSlope(&values.gainSlope));
        client::check(filter.get_Bandwidth(&values.bandwidth));
        client::check(filter.get_Bypass(&bypass));
    } catch (const client::ServerError&) {
        return false;
    }
    values.type = static_cast<int>(type);
    values.bypass = static_cast<int>(bypass);
    node_.RefreshFromServer(values);
    return true;
}

bool FilterNodeBinding::Command(const std::function<void()>& command) {
    return client::runServerCommand(presenter_, command);
}

void FilterNodeBinding::Write(const std::function<void()>& command) {
    // Without a server filter the write is dropped and no box is shown.
    if (!wrapper_.isBound()) return;
    if (!Command(command)) Reload();
}

void FilterNodeBinding::PutFrequency(float hz) {
    Write([&] { client::check(wrapper_.object().put_Frequency(hz)); });
}

void FilterNodeBinding::PutGainSlope(float value) {
    Write([&] { client::check(wrapper_.object().put_GainSlope(value)); });
}

void FilterNodeBinding::PutBandwidth(float value) {
    Write([&] { client::check(wrapper_.object().put_Bandwidth(value)); });
}

void FilterNodeBinding::PutBypass(int value) {
    Write([&] { client::check(wrapper_.object().put_Bypass(static_cast<EOnOffToggle>(value))); });
}

void FilterNodeBinding::SetAll(int serverType, float frequency, float gainSlope, float bandwidth) {
    Write([&] {
        client::check(wrapper_.object().SetAll(static_cast<EFilterType>(serverType), frequency,
                                               gainSlope, bandwidth));
    });
}

}  // namespace filter
