#pragma once
// The closures most commands are made of: ask a question of the current window's family of
// operations, or run one of its operations or one of the application's. Without a window, a window
// without the family or an application, the question answers false and the operation does nothing.
#include <functional>

#include "Commands/CommandScope.h"

namespace quarn::CommandClosures {

template <class Family>
using FamilyOf = Family* (CommandScope::*)() const;

template <class Family>
std::function<bool()> ask(const CommandScope& scope, FamilyOf<Family> family, bool (Family::*question)() const) {
  return [scope, family, question] {
    Family* actions = (scope.*family)();
    return actions && (actions->*question)();
  };
}

template <class Family>
std::function<void()> perform(const CommandScope& scope, FamilyOf<Family> family, void (Family::*operation)()) {
  return [scope, family, operation] {
    if (Family* actions = (scope.*family)()) (actions->*operation)();
  };
}

// An operation of the document controller; nothing once it is gone.
inline std::function<void()> performInApplication(const CommandScope& scope, void (CommandApplication::*operation)()) {
  return [app = scope.app, operation] {
    if (std::shared_ptr<CommandApplication> application = app.lock()) (application.get()->*operation)();
  };
}

}  // namespace quarn::CommandClosures
