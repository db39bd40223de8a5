// The engine's context menu cut down to its editing actions.
#include "shell/context_menu.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"

namespace {

// Menus are widgets: an application object on the offscreen platform, made once for the run.
void need_application() {
  // A function-local static is set up on the first call only, so each row can call this freely.
  static std::unique_ptr<QApplication> app = [] {
    // Has to be set before the QApplication is made, because Qt picks its platform plugin during
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for as long as it lives, so these are static
    // as well.
    static int argc = 1;
    static char name[] = "quorvale_unit_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
  }();
}

struct Case {
  const char* name;
  std::vector<std::string> menu;  // "-" is a separator
  std::vector<std::string> kept;
};

class KeepOnly : public ::testing::TestWithParam<Case> {};

TEST_P(KeepOnly, LeavesTheEditingActions) {
  need_application();
  QMenu menu;
  std::map<std::string, QAction*> by_name;
  for (const auto& entry : GetParam().menu) {
    if (entry == "-") menu.addSeparator();
    else by_name[entry] = menu.addAction(QString::fromStdString(entry));
  }
  // The page's own editing actions, as the window hands them over (some may be absent).
  std::vector<QAction*> editing;
  // Collects only what this row's menu contains; a name missing from the menu has no action to
  // pass.
  for (const char* name : {"Cut", "Copy", "Paste", "Select all"}) {
    if (by_name.count(name)) editing.push_back(by_name[name]);
  }
  // An editing action that the menu lacks must be ignored, not added to it.
  QAction stray(QStringLiteral("not in the menu"));
  editing.push_back(&stray);

  shell::keep_only(menu, editing);
  std::vector<std::string> left;
  // Writes the remaining menu in the notation of the rows, so order and separators are compared
  // too.
  for (QAction* a : menu.actions()) left.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(left, GetParam().kept);
  EXPECT_EQ(menu.isEmpty(), GetParam().kept.empty());
}

// Separators are tidied as well: none stays at either end, and a run left behind by removed
// entries shrinks to one. In the link row, the two around the link entries become one, as do the
// three after "Paste". When nothing is kept, no separator remains either.
INSTANTIATE_TEST_SUITE_P(
    Table, KeepOnly,
    ::testing::Values(
        Case{"a page without a selection", {"Back", "Forward", "Reload", "-", "Save page", "View page source", "-", "Inspect"}, {}},
        Case{"selected text", {"Copy", "-", "Inspect"}, {"Copy"}},
        Case{"an editable field",
             {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Paste and match style", "Select all", "-", "Inspect"},
             {"Cut", "Copy", "Paste", "Select all"}},
        Case{"a link in an editable field",
             {"Cut", "Copy", "-", "Open link in new window", "Copy link address", "-", "Paste", "-", "-", "Select all"},
             {"Cut", "Copy", "-", "Paste", "-", "Select all"}},
        Case{"an image", {"Copy image", "Save image", "Copy image address", "-", "Inspect"}, {}},
        Case{"an empty menu", {}, {}}),
    unit::ByName{});

}  // namespace
