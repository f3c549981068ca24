/*
 * Tests the sheet that composes a highlight rule, from its defaults to the DecorationRule it hands
 * over. Typing, tokens, presets and the selection button all change one pattern field; the draft
 * follows it, and validation against the sample text sets the status line, the colours and the Add
 * button. Adding passes the trimmed rule to the callback and closes the sheet, while Escape and
 * Cancel close it without a rule. Closing deletes the editor later, so the tests settle the event
 * queue before checking that it is gone.
 */
#include "ui/Decorations/HighlightRuleEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ui/UITestSupport.h"

// Failures show the text, not its UTF-16 units.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace quarn;

namespace {

// A document window with an editor presented on it, as the window's flow opens it.
struct EditorOnWindow {
  // The parent window is shown and activated first, then the editor, because the focus checks and
  // key events depend on an active window. The result is stored in active since a gtest ASSERT
  // cannot be used in a constructor.
  explicit EditorOnWindow(std::string_view sample, std::string selection = {}) {
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    editor = HighlightRuleEditor::present(sample, std::move(selection), &window,
                                          [this](const DecorationRule& rule) { added.push_back(rule); });
    QApplication::setActiveWindow(editor);
    active = QTest::qWaitForWindowActive(editor.data());
  }
  // The editor goes first because its callback writes to added, which is destroyed before window
  // would delete its child. If the sheet has already closed, the QPointer is null and the delete
  // does nothing.
  ~EditorOnWindow() {
    delete editor.data();
    QApplication::setActiveWindow(nullptr);
  }

  QLineEdit* field() const { return editor->patternField(); }
  QString status() const { return editor->statusLabel()->text(); }
  void type(const QString& text) { QTest::keyClicks(field(), text); }
  void clear() {
    field()->selectAll();
    QTest::keyClick(field(), Qt::Key_Backspace);
  }
  // Finds a token button by its exact label, including the inner space of "[ ]"; an unknown label
  // gives null.
  QToolButton* token(const QString& label) const {
    for (QToolButton* button : editor->tokenButtons()) {
      if (button->text() == label) return button;
    }
    return nullptr;
  }
  // Deletes what was closed and lets queued work run.
  static void settle() {
    // processEvents alone does not deliver deferred deletes when no event loop is running, so they
    // are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  QWidget window;
  QPointer<HighlightRuleEditor> editor;
  std::vector<DecorationRule> added;
  bool active = false;
};

const QString kInvalid = QString::fromUtf8("\u26A0\uFE0E Not a valid regular expression");

TEST(HighlightRuleEditorTest, ANewEditorIsAWindowModalSheetWithTheDefaults) {
  EditorOnWindow sheet("some text");
  HighlightRuleEditor* editor = sheet.editor;
  ASSERT_TRUE(sheet.active);
  EXPECT_EQ(editor->windowTitle(), "Add Highlight Rule");
  EXPECT_EQ(editor->size(), QSize(440, 250));
  // Equal minimum and maximum sizes mean the user cannot resize the sheet.
  EXPECT_EQ(editor->minimumSize(), editor->maximumSize());
  EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
  EXPECT_EQ(editor->parentWidget(), &sheet.window);
  // An open editor is listed in retained; the closing tests expect the list to be empty again.
  EXPECT_EQ(HighlightRuleEditor::retained(), std::vector<HighlightRuleEditor*>{editor});

  EXPECT_EQ(sheet.field()->text(), "");
  EXPECT_EQ(sheet.field()->placeholderText(), "regular expression");
  EXPECT_TRUE(sheet.field()->hasFocus());
  EXPECT_TRUE(editor->caseToggle()->isChecked());
  EXPECT_FALSE(editor->underlineToggle()->isChecked());
  EXPECT_EQ(editor->draft().colorHex, "#ffcc00");
  EXPECT_EQ(editor->wellColor(), QColor(0xff, 0xcc, 0x00));
  EXPECT_EQ(editor->colorWell()->size(), QSize(44, 22));
  EXPECT_EQ(sheet.status(), "Enter a regular expression.");
  EXPECT_EQ(editor->statusColor(), editor->statusLabel()->palette().color(QPalette::PlaceholderText));
  EXPECT_FALSE(editor->addButton()->isEnabled());
  EXPECT_TRUE(editor->addButton()->isDefault());

  // The palette: eleven tokens that never take the keyboard, then the presets.
  ASSERT_EQ(editor->tokenButtons().size(), 11u);
  // Two labels contain a space themselves, so the joined string does not show the number of
  // buttons; the size check above does.
  QStringList labels;
  for (QToolButton* button : editor->tokenButtons()) {
    labels << button->text();
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(labels.join(' '), "\\d \\w \\s \\b . [ ] ( ) + * ? |");
  EXPECT_EQ(sheet.token("\\b")->toolTip(),
            QString::fromUtf8("Insert \\b \u2014 a word boundary (matches between a word and a non-word)"));
  // The count includes the prompt at index 0, which leaves seven presets.
  ASSERT_EQ(editor->presetMenu()->count(), 8);
  EXPECT_EQ(editor->presetMenu()->currentText(), QString::fromUtf8("Insert preset\u2026"));
  EXPECT_EQ(editor->presetMenu()->itemText(5), "TODO / FIXME");
  // The fixture passed no selection, so the button is disabled and its tooltip says what is
  // needed.
  EXPECT_FALSE(editor->fromSelectionButton()->isEnabled());
  EXPECT_EQ(editor->fromSelectionButton()->toolTip(),
            QString::fromUtf8("Use the selected text as the pattern \u2014 select something in the document first"));
  EXPECT_EQ(editor->colorWell()->toolTip(), "Pick the color this rule paints its matches");
}

TEST(HighlightRuleEditorTest, TypingShowsEachStatusInItsColour) {
  // The sample serves several cases: a.b and A.B differ only in case, axb would match an unescaped
  // dot, and the run of 30 letters ending in "!" makes the nested repetition below backtrack.
  EditorOnWindow sheet("a.b axb A.B aab " + std::string(30, 'a') + "!");
  HighlightRuleEditor* editor = sheet.editor;
  const QColor normalText = editor->patternTextColor();
  const QColor secondary = editor->statusLabel()->palette().color(QPalette::PlaceholderText);

  sheet.type("a\\.b");
  // Case is ignored by default, so a.b and A.B both count; switching the toggle off leaves only
  // the first.
  EXPECT_EQ(sheet.status(), "2 matches in this document");
  EXPECT_EQ(editor->statusColor(), HighlightRuleEditor::kGreen);
  EXPECT_TRUE(editor->addButton()->isEnabled());
  EXPECT_EQ(editor->patternTextColor(), normalText);

  // The case switch changes the count at once.
  QTest::mouseClick(editor->caseToggle(), Qt::LeftButton);
  EXPECT_FALSE(editor->draft().caseInsensitive);
  EXPECT_EQ(sheet.status(), "1 match in this document");

  // Appended to the existing pattern, this leaves a group open, which makes the whole expression
  // invalid.
  sheet.type("(");
  EXPECT_EQ(sheet.status(), kInvalid);
  EXPECT_EQ(editor->statusColor(), HighlightRuleEditor::kRed);
  EXPECT_EQ(editor->patternTextColor(), HighlightRuleEditor::kRed);
  EXPECT_FALSE(editor->addButton()->isEnabled());
  // Return only validates: nothing is added and the sheet stays.
  QTest::keyClick(sheet.field(), Qt::Key_Return);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(sheet.added.empty());

  sheet.clear();
  // A pattern of blanks counts as empty, not as an expression that matches spaces.
  sheet.type("   ");
  EXPECT_EQ(sheet.status(), "Enter a regular expression.");
  EXPECT_EQ(editor->patternTextColor(), normalText);
  EXPECT_FALSE(editor->addButton()->isEnabled());

  sheet.clear();
  sheet.type("zebra");
  // No match is not an error: the status takes the secondary colour and the rule can still be
  // added.
  EXPECT_EQ(sheet.status(), "0 matches in this document");
  EXPECT_EQ(editor->statusColor(), secondary);
  EXPECT_TRUE(editor->addButton()->isEnabled());

  // Stopped by the matcher's limits: shown as too slow and never added.
  sheet.clear();
  sheet.type("(a+)+$");
  EXPECT_EQ(sheet.status(), QString::fromUtf8("\u26A0\uFE0E This expression takes too long"));
  EXPECT_EQ(editor->patternTextColor(), HighlightRuleEditor::kRed);
  EXPECT_FALSE(editor->addButton()->isEnabled());
  // Calling add directly bypasses the disabled button, so add itself has to refuse the pattern.
  editor->add();
  EXPECT_TRUE(sheet.added.empty());
}

TEST(HighlightRuleEditorTest, OnlyTheStartOfTheDocumentIsCounted) {
  // The filler stops one byte short of the limit, so just the first of the four y's is inside the
  // counted part: the result is 1, not 4.
  std::string sample(RuleSample::kBytes - 1, 'x');
  sample += "yyyy";
  EditorOnWindow sheet(sample);
  sheet.type("y");
  EXPECT_EQ(sheet.status(), "1 match in this document");
}

TEST(HighlightRuleEditorTest, TokensGoInAtTheCaretOrAtTheEnd) {
  EditorOnWindow sheet("a0 a| b");
  sheet.type("a");
  // The label's space is not inserted: "a" becomes "a[]" with the caret at 2, between the
  // brackets, so the next characters land inside them.
  QTest::mouseClick(sheet.token("[ ]"), Qt::LeftButton);
  EXPECT_EQ(sheet.field()->text(), "a[]");
  EXPECT_EQ(sheet.field()->cursorPosition(), 2);
  EXPECT_TRUE(sheet.field()->hasFocus());
  sheet.type("0");
  QTest::mouseClick(sheet.token("|"), Qt::LeftButton);
  EXPECT_EQ(sheet.field()->text(), "a[0|]");
  EXPECT_EQ(sheet.editor->draft().pattern, "a[0|]");
  // Inside brackets the bar is a plain character, so a[0|] matches "a0" and "a|".
  EXPECT_EQ(sheet.status(), "2 matches in this document");

  // A selection is replaced; the group leaves the caret inside.
  sheet.field()->setSelection(1, 4);
  QTest::mouseClick(sheet.token("( )"), Qt::LeftButton);
  EXPECT_EQ(sheet.field()->text(), "a()");
  EXPECT_EQ(sheet.field()->cursorPosition(), 2);
  EXPECT_EQ(sheet.status(), "2 matches in this document");
  // The field's undo takes the token back.
  QTest::keyClick(sheet.field(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(sheet.field()->text(), "a[0|]");

  // With the keyboard elsewhere the token is appended.
  sheet.editor->underlineToggle()->setFocus();
  // The caret is put at the start so that appending can be told apart from inserting at the caret.
  sheet.field()->setCursorPosition(0);
  QTest::mouseClick(sheet.token("+"), Qt::LeftButton);
  EXPECT_EQ(sheet.field()->text(), "a[0|]+");
  EXPECT_EQ(sheet.editor->draft().pattern, "a[0|]+");
}

TEST(HighlightRuleEditorTest, APresetReplacesThePatternAndTheMenuReturns) {
  EditorOnWindow sheet("ping 10.0.0.1 and 192.168.1.20");
  QComboBox* menu = sheet.editor->presetMenu();
  sheet.type("old");
  // Focus is moved away first, so the later focus check proves that choosing a preset brings it
  // back to the field.
  sheet.editor->caseToggle()->setFocus();
  menu->setCurrentIndex(4);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal is
  // sent by hand.
  Q_EMIT menu->activated(4);
  EXPECT_EQ(sheet.field()->text(), "\\b\\d{1,3}(\\.\\d{1,3}){3}\\b");
  EXPECT_EQ(sheet.editor->draft().pattern, "\\b\\d{1,3}(\\.\\d{1,3}){3}\\b");
  // The menu goes back to its prompt, so it works as a list of actions and does not remember a
  // choice.
  EXPECT_EQ(menu->currentIndex(), 0);
  EXPECT_EQ(menu->currentText(), QString::fromUtf8("Insert preset\u2026"));
  EXPECT_TRUE(sheet.field()->hasFocus());
  EXPECT_EQ(sheet.status(), "2 matches in this document");

  // The first item does nothing.
  Q_EMIT menu->activated(0);
  EXPECT_EQ(sheet.editor->draft().pattern, "\\b\\d{1,3}(\\.\\d{1,3}){3}\\b");
}

TEST(HighlightRuleEditorTest, FromSelectionMakesALiteral) {
  EditorOnWindow sheet("a.b axb (a.b)", "(a.b)");
  QPushButton* button = sheet.editor->fromSelectionButton();
  ASSERT_TRUE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), "Use the selected text as the pattern, escaped so it matches literally");
  QTest::mouseClick(button, Qt::LeftButton);
  // Escaping matters for the count: unescaped, the parentheses would be a group and the dot a
  // wildcard, giving three matches instead of one.
  EXPECT_EQ(sheet.field()->text(), "\\(a\\.b\\)");
  EXPECT_EQ(sheet.status(), "1 match in this document");
  EXPECT_TRUE(sheet.editor->addButton()->isEnabled());
}

TEST(HighlightRuleEditorTest, AddHandsOverTheTrimmedRuleAndCloses) {
  EditorOnWindow sheet("abbb ab");
  sheet.type("  ab+\t ");
  QTest::mouseClick(sheet.editor->underlineToggle(), Qt::LeftButton);
  sheet.editor->colorChanged(QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(sheet.editor->wellColor(), QColor(0x12, 0x34, 0x56));
  QTest::mouseClick(sheet.editor->addButton(), Qt::LeftButton);
  // The surrounding blanks are gone from the pattern. The two flags are underline, switched on
  // above, and ignoring case, which is on by default.
  EXPECT_EQ(sheet.added, (std::vector<DecorationRule>{{"ab+", "#123456", true, true}}));
  EditorOnWindow::settle();
  // The QPointer turns null only when the deferred delete has been delivered, so settle must come
  // first.
  EXPECT_TRUE(sheet.editor.isNull());
  EXPECT_TRUE(HighlightRuleEditor::retained().empty());
}

TEST(HighlightRuleEditorTest, ReturnAddsOnceThePatternIsValid) {
  EditorOnWindow sheet("word");
  sheet.type("wor(");
  QTest::keyClick(sheet.field(), Qt::Key_Return);
  EXPECT_TRUE(sheet.added.empty());
  // Removing the parenthesis leaves the valid "wor"; the earlier Return must not have left a rule
  // behind, so exactly one is expected.
  QTest::keyClick(sheet.field(), Qt::Key_Backspace);
  QTest::keyClick(sheet.field(), Qt::Key_Return);
  EXPECT_EQ(sheet.added, (std::vector<DecorationRule>{{"wor", "#ffcc00", false, true}}));
}

TEST(HighlightRuleEditorTest, EscapeAndCancelCloseWithoutARule) {
  // Both ways of closing run the same checks on a fresh sheet; the streamed flag tells which one
  // failed.
  for (bool escape : {true, false}) {
    EditorOnWindow sheet("text");
    sheet.type("te");
    if (escape) {
      QTest::keyClick(sheet.field(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(sheet.editor->cancelButton(), Qt::LeftButton);
    }
    EditorOnWindow::settle();
    EXPECT_TRUE(sheet.editor.isNull()) << escape;
    EXPECT_TRUE(sheet.added.empty()) << escape;
    EXPECT_TRUE(HighlightRuleEditor::retained().empty()) << escape;
  }
}

TEST(HighlightRuleEditorTest, TheColourPanelSetsTheRuleColour) {
  EditorOnWindow sheet("text");
  QColorDialog* panel = sheet.editor->openColorPanel();
  // The dialog opens on the draft's current colour, here the default.
  EXPECT_EQ(panel->currentColor(), QColor(0xff, 0xcc, 0x00));
  panel->setCurrentColor(QColor(0x00, 0x80, 0xff));
  panel->accept();
  EXPECT_EQ(sheet.editor->draft().colorHex, "#0080ff");
  // The colour change does not validate: the status stays as it was.
  EXPECT_EQ(sheet.status(), "Enter a regular expression.");

  // An invalid colour falls back to the default, and a colour given as HSV is converted to RGB
  // before it is written as hex.
  EXPECT_EQ(HighlightRuleEditor::hex(QColor()), "#ffcc00");
  EXPECT_EQ(HighlightRuleEditor::hex(QColor::fromHsvF(0, 1, 1)), "#ff0000");
}

TEST(HighlightRuleEditorTest, AWrongPatternStaysRedThroughThemeChanges) {
  // Declared before the sheet, so it is destroyed after it and theme changes have their source for
  // as long as the editor lives.
  test::ThemeSources theme;
  EditorOnWindow sheet("text");
  sheet.type("(");
  ASSERT_EQ(sheet.editor->patternTextColor(), HighlightRuleEditor::kRed);
  for (ThemePreset preset : {ThemePreset::nightMoon, ThemePreset::system}) {
    theme.use(preset);
    // The theme change may reach the field through queued events, so these run before the colour
    // is read.
    EditorOnWindow::settle();
    EXPECT_EQ(sheet.editor->patternTextColor(), HighlightRuleEditor::kRed) << toString(preset);
  }
  theme.use(ThemePreset::nightMoon);
  EditorOnWindow::settle();
  // Correcting the pattern after a theme change must clear the red, which shows that the error
  // colour is not baked into the new theme's style.
  QTest::keyClick(sheet.field(), Qt::Key_Backspace);
  sheet.type("t");
  EXPECT_NE(sheet.editor->patternTextColor(), HighlightRuleEditor::kRed);
  // The theme's own style of the field is kept.
  EXPECT_TRUE(sheet.field()->styleSheet().contains("border-radius"));
  theme.use(ThemePreset::system);
}

TEST(HighlightRuleEditorTest, WithoutAWindowTheEditorStandsAlone) {
  // Both the window and the callback are null: there is nothing to be modal to, and nobody
  // receives the rule.
  QPointer<HighlightRuleEditor> editor = HighlightRuleEditor::present("abc", "", nullptr, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->windowModality(), Qt::NonModal);
  // The pattern has to be valid here, because add refuses an invalid one and the editor would then
  // not close.
  QTest::keyClicks(editor->patternField(), "b");
  editor->add();  // no callback: it still closes
  EditorOnWindow::settle();
  EXPECT_TRUE(editor.isNull());
}

}  // namespace
