#pragma once
// The window's own objects and its areas, kept out of the window's header; only the window's own
// files (MainWindowController*.cpp) read it. Main thread.
#include <memory>

#include "App/DocumentIdentity.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowGroup.h"
#include "ui/App/WindowServices.h"

namespace quarn {

class MainWindowController;
class QtWindowPrompter;
class WindowInspector;

// Members are destroyed in reverse order: the window's own objects outlive the areas, and an area
// outlives the areas that hold it. An area's notification tokens go with it, so no handler runs on
// an area being torn down.
struct MainWindowControllerState {
  using Services = WindowServices;

  // Made and dropped in MainWindowController.cpp, which sees every area.
  MainWindowControllerState(MainWindowController& window, Services services);
  ~MainWindowControllerState();

  // The area that asks the window what only it has, through an adapter in the window's files.
  static std::unique_ptr<WindowGroup> makeGroup(MainWindowController& window);

  Services services;
  std::unique_ptr<QtWindowPrompter> prompter;
  // A prompter given by usePrompter, owned here; the context's prompter borrows it or the Qt one.
  std::unique_ptr<WindowPrompter> ownedPrompter;
  WindowListeners listeners;
  std::unique_ptr<WindowGroup> group;
  // What the areas share; it outlives them.
  WindowContext context;
  std::shared_ptr<WindowLayout> layout;
  // The saving, the opening and the lenses call the chrome; the lenses, as the text lens binding's
  // host, ask it for the view preferences.
  std::shared_ptr<WindowChrome> chrome;
  // The areas above hold these, so they go after them.
  std::shared_ptr<WindowSaving> saving;
  std::unique_ptr<WindowCommandContext> commandContext;
  std::shared_ptr<WindowLenses> lenses;
  // Calls the lenses; the disk host and the terminal host call it, so they go before it.
  std::unique_ptr<WindowOpening> opening;
  std::shared_ptr<WindowDiskHost> disk;
  // Gone before the opening and the lenses it shows in.
  std::shared_ptr<WindowTerminalHost> terminal;
  // Holds the disk host, the terminal and the opening, so it goes before them.
  std::unique_ptr<WindowTab> tab;
  // Holds the saving, the disk host and the opening.
  std::shared_ptr<WindowEncodings> encodings;
  std::shared_ptr<WindowGoToHost> goTo;
  std::shared_ptr<WindowToolsHost> tools;
  std::shared_ptr<WindowPrintHost> print;
  // Made on first use; reads the saving and the disk host.
  std::unique_ptr<WindowInspector> inspector;
  std::shared_ptr<WindowAssistantHost> assistant;
  // The context as the assistant's host holds it, weakly: it may outlive the window. Gone before
  // any area, so the host finds the window gone as soon as the window's teardown begins.
  std::shared_ptr<WindowContext> sharedContext;
};

}  // namespace quarn
