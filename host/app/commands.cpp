#include "commands.h"

#include "halvane/bridge/fixed_commands.h"
#include "halvane/signer/invites_command.h"

namespace halvane::app {

void registerCommands(bridge::CommandTable& table, const std::shared_ptr<bridge::EventSink>&) {
    signer::addInvites(table);
    bridge::addLocalLab(table);
    bridge::addDiagnostic(table);
}

}  // namespace halvane::app
