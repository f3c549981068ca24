#pragma once
// Where keyring calls run: a thread of their own, one call at a time. A call waits for the Secret
// Service, and a locked keyring first for the user to unlock it, so none may run on the interface
// thread, nor on the pool whose threads the rest of the program needs.
#include "platform/Dispatch.h"

namespace quarn::KeyringQueue {

// Runs the task on the keyring's thread ("org.quarn.Quarn.keyring"), after those before it.
void async(Task task);

}  // namespace quarn::KeyringQueue
