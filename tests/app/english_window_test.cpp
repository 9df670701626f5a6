// The Qt window in English: every caption is the catalogue's and fits its
// control at the dialog's own size (the horizontal unit of its font, not
// grown for a text), and a conversion logs and reports in English.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/converter_dlg.h"
#include "app_wait.h"
#include "base/language.h"
#include "support/archive_builder.h"
#include "support/test_support.h"
#include "ui/ui_texts.h"

namespace qm {
namespace {

using test::TempDir;

using test::U;
using test::WaitFor;

// Builds the converter dialog in English on scripted message boxes and file dialogs. One test
// walks the control table, compares each caption with its translation and measures it against the
// width its control gets from the dialog's font. The other fills in the dialog's fields, runs a
// conversion and waits for its message and log line. The language is set outside the dialog, so
// the fixture sets it before building one and puts it back last.
QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

class EnglishWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(kEnglish);
    boxes = std::make_shared<ScriptedMessageBoxes>();
    dlg = std::make_unique<CConverterDlg>(
        DialogServices{boxes, std::make_shared<ScriptedFileDialogs>()});
    dlg->Create();
  }
  void TearDown() override {
    dlg.reset();
    // Workers may outlast the dialog, so the language changes back only after this wait for them.
    EXPECT_TRUE(WaitFor([] { return ui::DialogController::LiveWorkers() == 0; }, 3000));
    SetLanguage(kSourceTexts);
  }
  std::shared_ptr<ScriptedMessageBoxes> boxes;
  std::unique_ptr<CConverterDlg> dlg;
};

TEST_F(EnglishWindowTest, EveryCaptionIsEnglishAndFitsItsControl) {
  const DialogUnits own = DialogUnits::ForFont(dlg->font());
  EXPECT_EQ(dlg->units().charWidth, own.charWidth) << "a text widened the dialog";
  const QFontMetrics metrics(dlg->font());
  int measured = 0;
  for (int i = 0; i < CConverterDlg::kControlCount; ++i) {
    const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(i)];
    // A control defined without text has no caption to check.
    if (!*ctl.text) continue;
    QWidget* widget = dlg->controls()[static_cast<std::size_t>(i)];
    const QString english = U(Translate(ctl.text, kEnglish));
    EXPECT_EQ(TextOf(widget), english);
    QStringList captions{english};
    // This control also shows the resume caption, which must fit the same width.
    if (ctl.id == ui::kIdPause) captions.push_back(U(Translate(kTxtResume, kEnglish)));
    const int room = own.X(ctl.width);
    for (QString caption : captions) {
      // The ampersand marks the shortcut letter and takes no width: "&Open" is measured as "Open".
      caption.remove(QLatin1Char('&'));
      int needed = metrics.horizontalAdvance(caption);
      if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        radio->setText(caption);
        // The size hint counts the round indicator as well as the text.
        needed = radio->sizeHint().width();
      } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        needed = group->sizeHint().width();
      } else if (qobject_cast<QPushButton*>(widget)) {
        // One average character of margin on either side.
        needed += 2 * metrics.averageCharWidth();
      }
      EXPECT_LE(needed, room) << caption.toStdString() << " in " << ctl.width << " units";
      ++measured;
    }
  }
  // Keeps the test from passing because nearly every control was skipped.
  EXPECT_GT(measured, 20);
}

TEST_F(EnglishWindowTest, AConversionLogsAndReportsInEnglish) {
  TempDir inputs;
  TempDir output;
  VoiceArchiveBuilder builder;
  builder.AddClip({'O', 'g', 'g', 'S', 1, 2, 3});
  const std::string archive = (inputs / "Voice_test.dat").string();
  ASSERT_TRUE(builder.Build().WriteTo(archive));
  dlg->findChild<QLineEdit*>(QStringLiteral("ctl1000"))->setText(QString::fromStdString(archive));
  dlg->findChild<QLineEdit*>(QStringLiteral("ctl1001"))
      ->setText(QString::fromStdString(output.path().string()));
  dlg->findChild<QPushButton*>(QStringLiteral("ctl1002"))->click();
  // Idle alone would not tell a finished run from one not yet begun.
  ASSERT_TRUE(WaitFor([this] { return !boxes->shown().empty(); }, 10000));
  ASSERT_TRUE(WaitFor([this] { return dlg->state() == ui::Idle; }, 10000));
  char name[16];
  // The clip's offset names its file: 0x20 gives 00000020.ogg.
  std::snprintf(name, sizeof name, "%08x.ogg", static_cast<unsigned>(builder.Records()[0].offset));
  EXPECT_EQ(dlg->logModel().Lines(), QStringList{QString::fromLatin1(name) + " written"});
  EXPECT_EQ(boxes->shown().front().text, QStringLiteral("The conversion succeeded."));
}

}  // namespace
}  // namespace qm
