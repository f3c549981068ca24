#pragma once
// The registrars of the application's commands, in the order the document controller calls them:
// each adds its commands (titles, menu places, default chords) to the registry, acting through the
// scope. Main thread.
#include "Commands/AICommands.h"
#include "Commands/AppMenuCommands.h"
#include "Commands/CodeCommands.h"
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"
#include "Commands/FileCommands.h"
#include "Commands/FindCommands.h"
#include "Commands/LensCommands.h"
#include "Commands/NavigationCommands.h"
#include "Commands/PanelCommands.h"
#include "Commands/ViewCommands.h"
