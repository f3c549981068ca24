// Registrars whose commands are not built yet register nothing. Each registrar's own file replaces
// its line here.
#include "ui/App/CommandRegistrars.h"

namespace quarn {

// The empty bodies give the linker one definition per registrar, so calls to them link and leave
// the registry as it was. The parameters have no names because nothing reads them. A registrar may
// have one definition only: adding its real body in another file while its line remains here makes
// the link fail on a duplicate symbol, so both edits belong in one change.
void AppMenuCommands::registerAppMenu(CommandRegistry&, const CommandScope&) {}
void AppMenuCommands::registerHelp(CommandRegistry&) {}
void ViewCommands::registerLayout(CommandRegistry&, const CommandScope&) {}
void ViewCommands::registerStructureToggles(CommandRegistry&, const CommandScope&) {}
void ViewCommands::registerChromeToggles(CommandRegistry&, const CommandScope&) {}
void ViewCommands::registerChangeTracking(CommandRegistry&, const CommandScope&) {}
void PanelCommands::registerDocumentPanels(CommandRegistry&, const CommandScope&) {}
void PanelCommands::registerInspectionPanels(CommandRegistry&, const CommandScope&) {}
void PanelCommands::registerSides(CommandRegistry&, const CommandScope&) {}
void PanelCommands::registerPlacement(CommandRegistry&, const CommandScope&) {}
void LensCommands::registerViewModes(CommandRegistry&, const CommandScope&) {}
void LensCommands::registerTableCommands(CommandRegistry&, const CommandScope&) {}
void LensCommands::registerLogCommands(CommandRegistry&, const CommandScope&) {}
void LensCommands::registerByteOptions(CommandRegistry&, const CommandScope&) {}
void AICommands::registerCommands(CommandRegistry&, const CommandScope&) {}

}  // namespace quarn
