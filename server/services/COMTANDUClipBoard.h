#pragma once

#include <array>

#include "idl/TANDUServeLib.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/ObjectRoot.h"

// The clipboard service object: clients clear the server-wide clipboard store, ask
// whether it holds blocks of a type and save it as a file. It has no state of its
// own; the store's lock guards what it does. Served as one cached instance for all
// clients (platform::com::CachedObject), which is how the server's events reach it.
class CCOMTANDUClipBoard
    : public platform::com::ObjectRoot,
      public platform::com::DispatchImpl<TANDUServeLib::ITANDUClipBoard>,
      public platform::com::ConnectionPointContainerImpl<CCOMTANDUClipBoard>,
      public platform::com::SupportErrorInfoImpl<TANDUServeLib::ITANDUClipBoard> {
  public:
    using Interfaces = platform::com::InterfaceList<TANDUServeLib::ITANDUClipBoard,
                                                    platform::com::IConnectionPointContainer,
                                                    platform::com::ISupportErrorInfo>;
    using HRESULT = platform::com::HRESULT;

    static constexpr char kNoNameText[] = "No document name was specified to save as.";
    static constexpr char kNoStoreText[] = "No clipboard object exists.";
    static constexpr char kCopyFailedText[] = "Failed to copy data to file stream";
    static constexpr char kOpenFailedText[] = "Failed to open file for writing";

    CCOMTANDUClipBoard();
    ~CCOMTANDUClipBoard() override;

    auto connectionPoints() { return std::array{&events_}; }

    // ITANDUClipBoard
    HRESULT Clear() override;
    HRESULT get_CanPaste(TANDUServeLib::eObjectType typeId,
                         platform::com::VariantBool* value) override;
    HRESULT SaveAsDocument(const platform::UString& docName) override;

    // ClipboardChanged on each sink, on the calling thread.
    void FireClipboardChanged();
    // A reference while the object is alive; false once it is going.
    bool TryAddRef();

  protected:
    // Enters the object as the live one once it is whole (see the constructor).
    HRESULT finalConstruct();
    void finalRelease();

  private:
    platform::com::ConnectionPoint events_;
};
