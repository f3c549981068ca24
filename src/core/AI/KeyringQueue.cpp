#include "AI/KeyringQueue.h"

namespace quarn::KeyringQueue {

void async(Task task) {
  // Never destroyed: ending the program must not wait for an unlock prompt nobody answers.
  static SerialQueue* const queue = new SerialQueue(queueLabel(".keyring"));
  queue->async(std::move(task));
}

}  // namespace quarn::KeyringQueue
