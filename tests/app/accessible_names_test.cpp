// What the Qt windows' browse buttons tell a screen reader through Qt's
// accessibility interface: in each language, the name of what the button
// chooses and the dialog it opens, while the caption stays the short one
// drawn beside the field.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/converter_dlg.h"
#include "app/workbench_dialogs.h"
#include "app_wait.h"
#include "base/language.h"
#include "ui/dialog_controller.h"
#include "ui/dialog_template.h"
#include "ui/recording_workbench.h"
#include "ui/ui_texts.h"
#include "ui/workbench_texts.h"

namespace qm {
namespace {

using test::U;

// The name and the role that assistive technology reads for `widget`.
QString SpokenName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  if (!face) return QStringLiteral("(no accessible interface)");
  EXPECT_EQ(face->role(), QAccessible::Button);
  return face->text(QAccessible::Name);
}

struct Button {
  QPushButton* button;
  const char* name;
};

void ExpectNamed(const std::vector<Button>& buttons, Language language) {
  for (const Button& b : buttons) {
    ASSERT_NE(b.button, nullptr) << b.name;
    const QString caption = U(Translate(kTxtChoose, language));
    EXPECT_EQ(b.button->text(), caption) << b.name;
    const QString name = U(Translate(b.name, language));
    EXPECT_EQ(SpokenName(b.button), name);
    EXPECT_NE(name, caption);
  }
}

class AccessibleNamesTest : public ::testing::TestWithParam<int> {
 protected:
  Language language() const { return Language{GetParam()}; }
  void SetUp() override { SetLanguage(language()); }
  void TearDown() override { SetLanguage(kSourceTexts); }
};

TEST_P(AccessibleNamesTest, ConverterDialogsBrowseButtonsSayWhatTheyChoose) {
  CConverterDlg dlg(DialogServices{std::make_shared<ScriptedMessageBoxes>(),
                                   std::make_shared<ScriptedFileDialogs>()});
  dlg.Create();
  std::vector<Button> buttons;
  for (const ui::AccessibleName& named : ui::kAccessibleNames) {
    buttons.push_back({qobject_cast<QPushButton*>(dlg.Control(named.id)), named.name});
  }
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].button, dlg.Control(ui::kIdBrowseSource));
  EXPECT_EQ(buttons[1].button, dlg.Control(ui::kIdBrowseFolder));
  ExpectNamed(buttons, language());
}

TEST_P(AccessibleNamesTest, PackDialogsBrowseButtonsSayWhatTheyChoose) {
  ui::test::RecordingWorkbench choosers;
  PackDialog pack(ui::WbPackRequest{}, choosers, nullptr);
  const auto find = [&](const char* objectName) {
    return pack.findChild<QPushButton*>(QString::fromLatin1(objectName));
  };
  ExpectNamed({{find("chooseOriginal"), kWbTxtPackChooseOriginalName},
               {find("chooseFolder"), kWbTxtPackChooseFolderName},
               {find("chooseOutput"), kWbTxtPackChooseOutputName}},
              language());
}

// The source texts (Japanese) and English.
INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNamesTest,
                         ::testing::Values(kSourceTexts.index, kEnglish.index));

}  // namespace
}  // namespace qm
