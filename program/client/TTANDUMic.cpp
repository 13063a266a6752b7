/*
 * Supplies a microphone on demand: object() binds one from the wrapper's own factory, or else from
 * the process-wide default, and later calls reuse it while the wrapper stays bound.
 */
#include "program/client/TTANDUMic.h"

#include <mutex>

namespace client {
namespace {

std::mutex defaultFactoryMutex;
MicFactory& defaultFactory() {
    static MicFactory factory;
    return factory;
}

}  // namespace

TTANDUMic::TTANDUMic(QObject* parent) : TTANDUMic(MicFactory{}, parent) {}

TTANDUMic::TTANDUMic(MicFactory factory, QObject* parent)
    : TTANDUBlockOf<TANDUServeLib::ITANDUMicProxy>(parent), factory_(std::move(factory)) {}

TANDUServeLib::ITANDUMicProxy TTANDUMic::object() {
    if (!isBound()) {
        MicFactory factory = factory_;
        if (!factory) {
            // The default is copied under the lock but called after its release, so a slow factory
            // does not block setDefaultFactory.
            std::lock_guard lock(defaultFactoryMutex);
            factory = defaultFactory();
        }
        if (!factory) {
            throw ServerError(platform::com::E_POINTER, QStringLiteral("Mic interface is nil"));
        }
        bind(factory());
    }
    return TTANDUBlockOf<TANDUServeLib::ITANDUMicProxy>::object();
}

void TTANDUMic::setDefaultFactory(MicFactory factory) {
    std::lock_guard lock(defaultFactoryMutex);
    defaultFactory() = std::move(factory);
}

}  // namespace client
