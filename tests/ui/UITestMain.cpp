// One QApplication for every widget test, on Qt's offscreen platform unless the caller chose
// another, whose thread never waits for a host (the tripwire fails a test that makes it). Settings
// and the support folder point into a private folder of the run, so nothing of the user's is read
// or written. Symbol images come from the build's resource bundle. The input queue's tripwire is on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "Editing/InputQueue.h"
#include "platform/HostWait.h"
#include "support/HostWaitTripwire.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"
#include "ui/Toolkit/SymbolImages.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  quarn::test::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  // This thread draws: a test that makes it wait for a host fails.
  quarn::HostWait::setInterfaceThread();
  quarn::test::armHostWaitTripwire();
  quarn::SymbolImages::useResources(quarn::test::bundleResources());
  // A change of a document made from outside its input turn while input waits fails the test
  // that made it.
  quarn::InputQueue::setTripwire([](const std::string& message) { ADD_FAILURE() << message; });
  return RUN_ALL_TESTS();
}
