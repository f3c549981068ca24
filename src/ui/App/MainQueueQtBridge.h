#pragma once
// Runs the main queue inside Qt's event loop. Whenever a task becomes ready or an earlier
// deadline is set, from any thread, one queued call to drain the queue is posted to the GUI
// thread; after each drain a single-shot timer is armed for the next delayed task. A drain runs
// for a few milliseconds at most and posts another for what is left, so input comes between.
namespace quarn::MainQueueQtBridge {

// Call once, on the GUI thread, after the QApplication exists; later calls do nothing. The GUI
// thread becomes the main queue's thread.
void install();
bool isInstalled();

}  // namespace quarn::MainQueueQtBridge
