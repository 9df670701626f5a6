#include "app/platform_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace qm {

namespace {

QMessageBox::Icon ToQt(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information:
      return QMessageBox::Information;
    case BoxIcon::Warning:
      return QMessageBox::Warning;
    case BoxIcon::Question:
      return QMessageBox::Question;
    case BoxIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

BoxAnswer QtMessageBoxes::Show(QWidget* owner, const QString& title, const QString& text,
                               BoxIcon icon, BoxButtons buttons) {
  QMessageBox box(ToQt(icon), title, text, QMessageBox::NoButton, owner);
  if (buttons == BoxButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
  }
  const int pressed = box.exec();
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  return pressed == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

std::optional<QString> QtFileDialogs::OpenFile(QWidget* owner, const QStringList& filters) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen.front());
}

std::optional<QString> QtFileDialogs::ChooseFolder(QWidget* owner, const QString& title) {
  // Directory mode shows folders only; the name line accepts a new folder
  // name, and the dialog has a button to create one.
  QFileDialog dialog(owner, title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setDirectory(QDir::rootPath());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen.front());
}

BoxAnswer ScriptedMessageBoxes::Show(QWidget*, const QString& title, const QString& text,
                                     BoxIcon icon, BoxButtons buttons) {
  shown_.push_back({title, text, icon, buttons});
  if (onShow) onShow(shown_.back());
  if (buttons == BoxButtons::Ok) {
    if (!script_.empty()) script_.pop_front();
    return BoxAnswer::Ok;
  }
  if (script_.empty()) return fallback;
  const BoxAnswer answer = script_.front();
  script_.pop_front();
  return answer;
}

std::optional<QString> ScriptedFileDialogs::Next(std::deque<Choice>& script) {
  if (script.empty()) return std::nullopt;
  const Choice next = script.front();
  script.pop_front();
  if (!next.chosen) return std::nullopt;
  return next.path;
}

std::optional<QString> ScriptedFileDialogs::OpenFile(QWidget*, const QStringList& filters) {
  ++fileCalls;
  lastFilters = filters;
  return Next(files_);
}

std::optional<QString> ScriptedFileDialogs::ChooseFolder(QWidget*, const QString& title) {
  ++folderCalls;
  lastFolderTitle = title;
  return Next(folders_);
}

}  // namespace qm
