/*
 * Copies one channel's settings to a list of channels after a confirmation, with the server's
 * clipboard as the carrier.
 */
#include "program/dialogs/channels/ChannelApplyToAll.h"

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using platform::com::VARIANT_TRUE;

bool ChannelApplyToAll::Run(shell::MessageBoxPresenter& presenter, const ITANDUChannelProxy& source,
                            const std::vector<ITANDUChannelProxy>& channels, bool announce) {
    if (presenter.showModal(
            {QStringLiteral("Apply to all?"), QStringLiteral("Confirm"),
             shell::BoxStyle::fromFlags(shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNo)}) !=
        shell::kBoxResultYes)
        return false;
    // An error thrown by a check ends the loop, so channels already pasted keep the new settings.
    return client::runServerCommand(presenter, [&] {
        check(source.Copy(VARIANT_TRUE, VARIANT_TRUE));
        for (const ITANDUChannelProxy& mic : channels) {
            platform::UString name;
            // Paste overwrites the name too, so it is read before and written back after; the
            // order matters.
            check(mic.get_Name(&name));
            check(mic.Paste(VARIANT_TRUE));
            check(mic.put_Name(name));
            if (announce) check(mic.FireDataChanged(PRP_NAME));
        }
    });
}

}  // namespace dialogs
