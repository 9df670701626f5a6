/*
 * Puts message boxes and file choosers behind calls that return plain answers, one set using Qt's
 * dialogs and the other replaying queued answers without opening a window. The Qt calls first
 * build a configured dialog, then run it modally, so a dialog can also be had without being run.
 * The scripted calls record what they were asked and use up their answers in order, with a
 * separate queue for each kind of chooser. A cancelled chooser gives an empty optional in both
 * sets.
 */
#include "app/platform_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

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
  // Reached for None and for a value outside the enumeration.
  return QMessageBox::NoIcon;
}

// A dialog for files of the toolkit's own, with `filters` shown in order
// and the first selected.
std::unique_ptr<QFileDialog> FileDialog(QWidget* owner, std::span<const FileFilter> filters,
                                        QFileDialog::AcceptMode mode) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  dialog->setAcceptMode(mode);
  QStringList names;
  for (const FileFilter& filter : filters) names.push_back(QtFileDialogs::NameFilter(filter));
  dialog->setNameFilters(names);
  // front() needs a non-empty list, and a caller may pass no filters.
  if (!names.isEmpty()) dialog->selectNameFilter(names.front());
  return dialog;
}

// Runs `dialog`: the path chosen, or nothing when cancelled.
std::optional<QString> Run(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // Only the first path is returned, in the platform's spelling: on Windows C:/a/b becomes C:\a\b.
  return QDir::toNativeSeparators(chosen.front());
}

}  // namespace

std::unique_ptr<QMessageBox> QtMessageBoxes::Make(QWidget* owner, const QString& title,
                                                  const QString& text, BoxIcon icon,
                                                  BoxButtons buttons) {
  auto box = std::make_unique<QMessageBox>(ToQt(icon), title, text, QMessageBox::NoButton, owner);
  if (buttons == BoxButtons::YesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Enter answers Yes, while Escape and the close box answer No.
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
  }
  return box;
}

BoxAnswer QtMessageBoxes::Show(QWidget* owner, const QString& title, const QString& text,
                               BoxIcon icon, BoxButtons buttons) {
  const std::unique_ptr<QMessageBox> box = Make(owner, title, text, icon, buttons);
  const int pressed = box->exec();
  // An Ok box has one outcome, however it was dismissed.
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  // Whatever is not an explicit Yes counts as No.
  return pressed == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

QString QtFileDialogs::NameFilter(const FileFilter& filter) {
  // The label is shown alone (HideNameFilterDetails strips the last
  // parenthesised part), the patterns follow it in parentheses.
  const QString pattern = QString::fromUtf8(filter.pattern);
  // The label "Pictures" with the pattern "*.png *.bmp" gives "Pictures (*.png *.bmp)". "*.*"
  // becomes "*" because Qt matches it literally and would leave out names without a dot. Both
  // values go into one arg() call, so a percent sign in the label is not taken for a placeholder.
  return QStringLiteral("%1 (%2)").arg(
      QString::fromUtf8(filter.label),
      pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
}

std::unique_ptr<QFileDialog> QtFileDialogs::MakeOpenFile(QWidget* owner,
                                                         std::span<const FileFilter> filters,
                                                         const QString& startFolder) {
  auto dialog = FileDialog(owner, filters, QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setOption(QFileDialog::ReadOnly, false);
  // An empty or vanished start folder is passed over, which leaves the dialog at its own default
  // place.
  if (!startFolder.isEmpty() && QDir(startFolder).exists()) dialog->setDirectory(startFolder);
  return dialog;
}

std::optional<QString> QtFileDialogs::OpenFile(QWidget* owner, std::span<const FileFilter> filters,
                                               const QString& startFolder) {
  // The temporary unique_ptr lives to the end of the full expression, so the dialog stays alive
  // while Run uses it and is deleted before the caller continues.
  return Run(*MakeOpenFile(owner, filters, startFolder));
}

std::unique_ptr<QFileDialog> QtFileDialogs::MakeChooseFolder(QWidget* owner, const QString& title) {
  // Directory mode shows folders only; the name line accepts a new folder
  // name, and the dialog has a button to create one.
  auto dialog = std::make_unique<QFileDialog>(owner, title);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setDirectory(QDir::rootPath());
  return dialog;
}

std::optional<QString> QtFileDialogs::ChooseFolder(QWidget* owner, const QString& title) {
  return Run(*MakeChooseFolder(owner, title));
}

std::unique_ptr<QFileDialog> QtFileDialogs::MakeSaveFile(QWidget* owner,
                                                         std::span<const FileFilter> filters,
                                                         const QString& suggested) {
  auto dialog = FileDialog(owner, filters, QFileDialog::AcceptSave);
  // The file need not exist yet. In save mode Qt asks before an existing one is replaced, as long
  // as its DontConfirmOverwrite option is off.
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!suggested.isEmpty()) dialog->selectFile(suggested);
  return dialog;
}

std::optional<QString> QtFileDialogs::SaveFile(QWidget* owner, std::span<const FileFilter> filters,
                                               const QString& suggested) {
  return Run(*MakeSaveFile(owner, filters, suggested));
}

bool OpenWithDesktop(const QString& path) {
  // fromLocalFile escapes characters such as # and ?, which would otherwise be read as parts of a
  // URL. The result tells whether the desktop took the request, not whether a program managed to
  // show the file.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

BoxAnswer ScriptedMessageBoxes::Show(QWidget*, const QString& title, const QString& text,
                                     BoxIcon icon, BoxButtons buttons) {
  shown_.push_back({title, text, icon, buttons});
  // Runs before the answer is picked, so a change it makes to the script or to fallback already
  // counts for this box.
  if (onShow) onShow(shown_.back());
  if (buttons == BoxButtons::Ok) {
    // An Ok box uses up one entry and ignores its value, which keeps the script in step with the
    // boxes. With the script Ok, No, an Ok box followed by a question answers No to the question.
    if (!script_.empty()) script_.pop_front();
    return BoxAnswer::Ok;
  }
  // A question beyond the end of the script gets the fallback answer, and the script stays empty.
  if (script_.empty()) return fallback;
  const BoxAnswer answer = script_.front();
  script_.pop_front();
  return answer;
}

std::optional<QString> ScriptedFileDialogs::Next(std::deque<Choice>& script) {
  if (script.empty()) return std::nullopt;
  // Copied before pop_front(), which would leave a reference to the entry dangling.
  const Choice next = script.front();
  script.pop_front();
  // A scripted cancel still uses up its entry, so the next call moves on to the following one. To
  // the caller it looks the same as an exhausted script.
  if (!next.chosen) return std::nullopt;
  return next.path;
}

std::optional<QString> ScriptedFileDialogs::OpenFile(QWidget*, std::span<const FileFilter> filters,
                                                     const QString& startFolder) {
  // Counted before the script is read, so cancelled calls count too.
  ++fileCalls;
  // Holds the labels of the latest call only. OpenFile and SaveFile share this list, so read it
  // before the next call of either.
  lastFilters.clear();
  for (const FileFilter& filter : filters) lastFilters.push_back(QString::fromUtf8(filter.label));
  lastStartFolder = startFolder;
  return Next(files_);
}

std::optional<QString> ScriptedFileDialogs::ChooseFolder(QWidget*, const QString& title) {
  ++folderCalls;
  lastFolderTitle = title;
  return Next(folders_);
}

std::optional<QString> ScriptedFileDialogs::SaveFile(QWidget*, std::span<const FileFilter> filters,
                                                     const QString& suggested) {
  ++saveCalls;
  lastFilters.clear();
  for (const FileFilter& filter : filters) lastFilters.push_back(QString::fromUtf8(filter.label));
  lastSuggested = suggested;
  return Next(saves_);
}

}  // namespace qm
