/*
 * Drives the text lens through its LensMode interface over a real editor in an active window. A
 * test binds a buffer to the editor, calls the lens, and reads the result from the editor's scroll
 * position, caret, focus or text. Until a buffer is bound the editor has no controller, and the
 * lens has to cope with that as well. The window must be active, because the focus checks ask the
 * application which widget has the focus.
 */
#include "ui/Lenses/TextLensMode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Editing/UndoManager.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class TextLensModeTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    window = std::make_unique<QWidget>();
    editor = new EditorView(window.get());
    lens = std::make_unique<TextLensMode>(*editor);
    editor->resize(800, 400);
    window->resize(800, 400);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    // The lens holds a reference to the editor, which the window deletes, so the lens goes first.
    lens.reset();
    window.reset();
    CanvasTest::TearDown();
  }
  // Afterwards the editor has a controller, which controller() and text() dereference without a
  // check; a test must call this before it uses them.
  std::shared_ptr<PieceTableBuffer> bind(const std::string& content) {
    auto buffer = open(content, "document.txt");
    editor->setBuffer(buffer);
    return buffer;
  }
  LensMode& protocol() { return *lens; }
  EditController& controller() { return *editor->editController(); }
  std::string text() { return toString(controller().buffer->bytes({0, controller().buffer->byteCount()})); }

  std::unique_ptr<QWidget> window;
  EditorView* editor = nullptr;
  std::unique_ptr<TextLensMode> lens;
};

TEST_F(TextLensModeTest, ActivatingTakesBackTheReadyCallbackOfArrivingBytes) {
  writeFile(files / "remote.txt", "one\ntwo\n");
  auto provider = std::make_shared<PendingFileProvider>(files / "remote.txt");
  auto buffer = openIndexed(provider);
  ASSERT_TRUE(buffer);
  editor->setBuffer(buffer);
  ASSERT_TRUE(provider->source.ready);
  // Another lens's view wired the same source while it was shown.
  int otherViewRedraws = 0;
  // The source keeps a single callback, so this replaces the one setBuffer installed. Activation
  // has to install the editor's own again, or arriving bytes would redraw a view that is no longer
  // shown.
  provider->source.setOnReady([&] { ++otherViewRedraws; });
  protocol().activate(LensContext{});
  ASSERT_TRUE(provider->source.ready);
  provider->source.ready();
  EXPECT_EQ(otherViewRedraws, 0);
}

TEST_F(TextLensModeTest, TheProtocolOverAViewerWithoutAController) {
  EXPECT_EQ(protocol().view(), editor);
  EXPECT_TRUE(protocol().ribbonItems().empty());
  EXPECT_EQ(protocol().displayName(), LensKinds::displayName(DocumentViewMode::text));
  EXPECT_EQ(protocol().symbolName(), LensKinds::symbolName(DocumentViewMode::text));
  EXPECT_EQ(protocol().goToPrompt(), LensKinds::goToPrompt(DocumentViewMode::text));
  EXPECT_EQ(protocol().supportsByteAddressing(), LensKinds::supportsByteAddressing(DocumentViewMode::text));

  int activations = 0;
  lens->onActivate = [&] { ++activations; };
  // Activating twice in a row runs the callback twice; the lens does not skip an activation
  // because it is already active.
  protocol().activate(LensContext{});
  protocol().activate(LensContext{});
  EXPECT_EQ(activations, 2);

  // Nothing bound: no caret, no readout; an offset only focuses.
  auto buffer = open("abc\n", "other.txt");
  ASSERT_FALSE(editor->editController());
  EXPECT_EQ(protocol().statusReadout(), StatusReadout::none());
  EXPECT_FALSE(protocol().caretByteOffset());
  // Moves the focus away first, so that finding it on the editor proves goTo put it there. The
  // jump reports success although there is no caret to place.
  window->setFocus();
  EXPECT_TRUE(protocol().goTo(LensGoTo::offset(2), *buffer));
  EXPECT_EQ(QApplication::focusWidget(), editor);
}

TEST_F(TextLensModeTest, ReadoutAndGoTo) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "line " + std::to_string(i) + "\n";
  auto buffer = bind(content);
  ASSERT_TRUE(editor->editController());
  EXPECT_EQ(protocol().statusReadout(), StatusReadout::lineColumn(1, 1));
  EXPECT_EQ(protocol().caretByteOffset(), 0);

  // Lines and rows scroll; an offset places the caret and focuses the editor.
  struct Case {
    LensGoTo target;
    // A value of -1 skips the scroll check, because an offset target is judged by its caret alone.
    int64_t topLine;
    int64_t caret;
  };
  const int64_t lineFifty = buffer->byteOffset(50);
  for (const Case& c : {Case{LensGoTo::line(120), 120, 0}, Case{LensGoTo::row(30), 30, 0},
                        Case{LensGoTo::offset(lineFifty + 3), -1, lineFifty + 3}}) {
    window->setFocus();
    EXPECT_TRUE(protocol().goTo(c.target, *buffer));
    if (c.topLine >= 0) {
      EXPECT_EQ(editor->currentTopLine(), c.topLine);
    }
    EXPECT_EQ(protocol().caretByteOffset(), c.caret);
  }
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_EQ(protocol().statusReadout(), StatusReadout::lineColumn(51, 4));
  window->setFocus();
  // Without a window the call does nothing, and the focus stays where it was.
  protocol().makeFirstResponder(nullptr);
  EXPECT_NE(QApplication::focusWidget(), editor);
  protocol().makeFirstResponder(window.get());
  EXPECT_EQ(QApplication::focusWidget(), editor);
}

TEST_F(TextLensModeTest, CommandOutputReplacesThePrimarySelectionAsOneStep) {
  struct Case {
    Selection selection;
    std::string expected;
  };
  // The third selection runs backwards from 5 to 2 and must act like 2 to 5: "cde" is replaced,
  // leaving "abOUTf". A caret replaces nothing and only inserts.
  for (const Case& c : {Case{Selection::caret(3), "abcOUTdef\n"}, Case{{1, 4}, "aOUTef\n"}, Case{{5, 2}, "abOUTf\n"}}) {
    bind("abcdef\n");
    controller().setSelections({c.selection});
    protocol().insertText("OUT", controller());
    EXPECT_EQ(text(), c.expected);
    UndoManager& undo = *controller().undo->undoManager;
    EXPECT_EQ(undo.undoActionName(), "Insert Command Output");
    // A single undo must restore the original text, which shows that removing the selection and
    // inserting the output form one step.
    undo.undo();
    EXPECT_EQ(text(), "abcdef\n");
  }
}

}  // namespace
