// The main window's two menus as the program builds them: the letters they show, the captions
// the program reads back, and the keys that reach the menu bar.
#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "QtMenuAccelerators.h"
#include "QtNative.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using gui_testing::FormInFolder;
using gui_testing::WaitUntil;

struct ShownItem {
  const char* shown;    // the text on the screen, with the accelerator's "&"
  const char* caption;  // what the program set and reads back
};

void ExpectShown(const QList<QAction*>& actions, const std::vector<ShownItem>& expected) {
  ASSERT_EQ(static_cast<std::size_t>(actions.size()), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QAction* action = actions[static_cast<qsizetype>(i)];
    if (action->isSeparator()) {
      EXPECT_STREQ(expected[i].shown, "-") << i;
      EXPECT_TRUE(action->text().isEmpty()) << i << ", lettered: " << action->text().toStdString();
      continue;
    }
    EXPECT_EQ(action->text().toStdString(), expected[i].shown) << i;
    EXPECT_EQ(ProgramCaption(action).toStdString(), expected[i].caption) << i;
  }
}

QMenu* DropDown(const TForm1& form) {
  return NativeMenuBar(*form.MainMenu1)->actions().value(0)->menu();
}

void ExpectMenuBarLettered(const TForm1& form) {
  ExpectShown(NativeMenuBar(*form.MainMenu1)->actions(), {{"&Main menu", "Main menu"}});
  EXPECT_EQ(QKeySequence::mnemonic(NativeMenuBar(*form.MainMenu1)->actions()[0]->text()),
            QKeySequence(Qt::ALT | Qt::Key_M));
  ExpectShown(DropDown(form)->actions(),
              {{"&Synchronize it !", "&Synchronize it !"}, {"-", "-"}, {"&Exit", "Exit"}});
  EXPECT_EQ(form.Synchronizeit1->Caption(), "Main menu");
  EXPECT_EQ(form.Synchronizeit2->Caption(), "&Synchronize it !");
  EXPECT_EQ(form.N2->Caption(), "-");
  EXPECT_EQ(form.Exit2->Caption(), "Exit");
}

void ExpectIconMenuLettered(const TForm1& form) {
  ExpectShown(
      NativeMenu(*form.pop_task)->actions(),
      {{"&Open", "Open"}, {"&Synchronize !", "Synchronize !"}, {"-", "-"}, {"&Exit", "Exit"}});
  EXPECT_EQ(form.Open1->Caption(), "Open");
  EXPECT_EQ(form.Synchronize1->Caption(), "Synchronize !");
  EXPECT_EQ(form.N1->Caption(), "-");
  EXPECT_EQ(form.Exit1->Caption(), "Exit");
}

// Shows the window and makes it the active one, so that its keys and shortcuts reach it.
void ShowActive(TForm1& form) {
  form.Show();
  NativeWindow(form)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(NativeWindow(form)));
}

void ShowOnceAndClose(QMenu* menu, const std::function<void()>& open) {
  open();
  ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); })) << "the menu did not open";
  menu->close();
  ASSERT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }));
}

TEST(MenuAcceleratorsWindowTest, MenuBarAndItsDropDownShowLetters) {
  FormInFolder form;
  ExpectMenuBarLettered(*form);
}

TEST(MenuAcceleratorsWindowTest, IconMenuShowsLetters) {
  FormInFolder form;
  ExpectIconMenuLettered(*form);
}

TEST(MenuAcceleratorsWindowTest, LettersAndCaptionsHoldAfterEachMenuHasShown) {
  FormInFolder form;
  ShowActive(*form);
  QMenu* dropDown = DropDown(*form);
  ShowOnceAndClose(
      dropDown, [&] { NativeMenuBar(*form->MainMenu1)->setActiveAction(dropDown->menuAction()); });
  ShowOnceAndClose(NativeMenu(*form->pop_task), [&] { form->pop_task->Popup(40, 40); });
  ExpectMenuBarLettered(*form);
  ExpectIconMenuLettered(*form);
}

// A caption the program sets later reads back as set, and is lettered afresh: a menu when it
// next shows, the bar as soon as the event loop turns.
TEST(MenuAcceleratorsWindowTest, ACaptionSetLaterIsLetteredAfresh) {
  FormInFolder form;
  QAction* exit = NativeAction(*form->Exit1);
  exit->setText(QStringLiteral("Quit"));
  EXPECT_EQ(form->Exit1->Caption(), "Quit");
  ShowOnceAndClose(NativeMenu(*form->pop_task), [&] { form->pop_task->Popup(40, 40); });
  EXPECT_EQ(exit->text().toStdString(), "&Quit");
  EXPECT_EQ(form->Exit1->Caption(), "Quit");

  // The bar is the shown window's; it exists from the first showing (or when it is asked for).
  ASSERT_NE(NativeMenuBar(*form->MainMenu1), nullptr);
  QAction* top = NativeAction(*form->Synchronizeit1);
  top->setText(QStringLiteral("Clock"));
  EXPECT_EQ(form->Synchronizeit1->Caption(), "Clock");
  EXPECT_TRUE(WaitUntil([top] { return top->text() == QStringLiteral("&Clock"); }))
      << top->text().toStdString();
  EXPECT_EQ(form->Synchronizeit1->Caption(), "Clock");
}

TEST(MenuAcceleratorsWindowTest, AltWithTheBarsLetterOpensMainMenu) {
  FormInFolder form;
  ShowActive(*form);
  QTest::keyClick(NativeWindow(*form), Qt::Key_M, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return DropDown(*form)->isVisible(); }));
  DropDown(*form)->close();
}

TEST(MenuAcceleratorsWindowTest, F10OpensTheBarsFirstMenu) {
  FormInFolder form;
  ShowActive(*form);
  QTest::keyClick(NativeWindow(*form), Qt::Key_F10);
  EXPECT_TRUE(WaitUntil([&] { return DropDown(*form)->isVisible(); }));
  DropDown(*form)->close();
}

// Qt's menu bar takes the keyboard on a lone Alt when the style asks for it; ours does.
TEST(MenuAcceleratorsWindowTest, ALoneAltMovesTheKeyboardToTheBar) {
  FormInFolder form;
  ShowActive(*form);
  QTest::keyClick(NativeWindow(*form), Qt::Key_Alt);
  EXPECT_TRUE(WaitUntil([&] { return NativeMenuBar(*form->MainMenu1)->hasFocus(); }));
  EXPECT_EQ(NativeMenuBar(*form->MainMenu1)->activeAction(), NativeAction(*form->Synchronizeit1));
  // From there the item's letter alone opens it.
  QTest::keyClick(NativeMenuBar(*form->MainMenu1), Qt::Key_M);
  EXPECT_TRUE(WaitUntil([&] { return DropDown(*form)->isVisible(); }));
  DropDown(*form)->close();
}

}  // namespace
