// The platform's modal dialogs behind two small interfaces: message boxes
// and the file and folder choosers. The window asks through these, so that
// a test or a scripted run can answer without a box ever waiting for a user.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ui/dialog_view.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace qm {

using ui::BoxAnswer;
using ui::BoxButtons;
using ui::BoxIcon;
using ui::FileFilter;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box owned by `owner` and returns the button pressed. With
  // Yes/No buttons, Yes is the default one.
  virtual BoxAnswer Show(QWidget* owner, const QString& title, const QString& text, BoxIcon icon,
                         BoxButtons buttons) = 0;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // An existing file chosen by the user, or nothing when cancelled.
  // `filters` are shown in order, the first one selected; the dialog starts
  // in `startFolder` when that names an existing folder.
  virtual std::optional<QString> OpenFile(QWidget* owner, std::span<const FileFilter> filters,
                                          const QString& startFolder) = 0;
  // A file-system folder chosen (or named anew) by the user, or nothing.
  virtual std::optional<QString> ChooseFolder(QWidget* owner, const QString& title) = 0;
  // A file name to write, chosen (or typed) by the user, starting with
  // `suggested`; an existing file is replaced only once the user agreed.
  virtual std::optional<QString> SaveFile(QWidget* owner, std::span<const FileFilter> filters,
                                          const QString& suggested) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
 public:
  BoxAnswer Show(QWidget* owner, const QString& title, const QString& text, BoxIcon icon,
                 BoxButtons buttons) override;
  // The box Show() runs, set up but not shown.
  static std::unique_ptr<QMessageBox> Make(QWidget* owner, const QString& title,
                                           const QString& text, BoxIcon icon, BoxButtons buttons);
};

// The toolkit's own choosers (not the desktop's), so that they speak the
// window's language and show the filters as given everywhere.
class QtFileDialogs final : public FileDialogs {
 public:
  std::optional<QString> OpenFile(QWidget* owner, std::span<const FileFilter> filters,
                                  const QString& startFolder) override;
  std::optional<QString> ChooseFolder(QWidget* owner, const QString& title) override;
  std::optional<QString> SaveFile(QWidget* owner, std::span<const FileFilter> filters,
                                  const QString& suggested) override;
  // The dialogs the three run, set up but not shown.
  static std::unique_ptr<QFileDialog> MakeOpenFile(QWidget* owner,
                                                   std::span<const FileFilter> filters,
                                                   const QString& startFolder);
  static std::unique_ptr<QFileDialog> MakeChooseFolder(QWidget* owner, const QString& title);
  static std::unique_ptr<QFileDialog> MakeSaveFile(QWidget* owner,
                                                   std::span<const FileFilter> filters,
                                                   const QString& suggested);
  // The toolkit's filter for one entry: the label as shown, and the
  // patterns it matches. "*.*" matches every name, as on the desktop the
  // dialog comes from, also one without an extension.
  static QString NameFilter(const FileFilter& filter);
};

// Answers from a script, in order, and records every question. With the
// script used up, a Yes/No box is answered `fallback` and an OK box Ok.
class ScriptedMessageBoxes final : public MessageBoxes {
 public:
  struct Shown {
    QString title;
    QString text;
    BoxIcon icon;
    BoxButtons buttons;
  };

  void Answer(BoxAnswer answer) { script_.push_back(answer); }
  BoxAnswer Show(QWidget* owner, const QString& title, const QString& text, BoxIcon icon,
                 BoxButtons buttons) override;
  const std::vector<Shown>& shown() const { return shown_; }
  void Forget() { shown_.clear(); }
  BoxAnswer fallback = BoxAnswer::No;
  // Runs as each box is shown, while the window is in the state it shows
  // the box in.
  std::function<void(const Shown&)> onShow;

 private:
  std::deque<BoxAnswer> script_;
  std::vector<Shown> shown_;
};

// Returns scripted choices, in order; nothing (a cancel) once they run out.
// Records what each chooser was shown.
class ScriptedFileDialogs final : public FileDialogs {
 public:
  // A chosen path; CancelNext*() scripts a cancel instead.
  void NextFile(const QString& path) { files_.push_back({true, path}); }
  void NextFolder(const QString& path) { folders_.push_back({true, path}); }
  void NextSaveFile(const QString& path) { saves_.push_back({true, path}); }
  void CancelNextFile() { files_.push_back({false, {}}); }
  void CancelNextFolder() { folders_.push_back({false, {}}); }
  std::optional<QString> OpenFile(QWidget* owner, std::span<const FileFilter> filters,
                                  const QString& startFolder) override;
  std::optional<QString> ChooseFolder(QWidget* owner, const QString& title) override;
  std::optional<QString> SaveFile(QWidget* owner, std::span<const FileFilter> filters,
                                  const QString& suggested) override;

  // The labels of the last file-open dialog's filters, and its start.
  QStringList lastFilters;
  QString lastStartFolder;
  QString lastFolderTitle;
  QString lastSuggested;
  int fileCalls = 0;
  int folderCalls = 0;
  int saveCalls = 0;

 private:
  struct Choice {
    bool chosen;
    QString path;
  };
  static std::optional<QString> Next(std::deque<Choice>& script);
  std::deque<Choice> files_;
  std::deque<Choice> folders_;
  std::deque<Choice> saves_;
};

// Opens a file in its system program, or a folder in the file manager;
// false when the desktop could not.
using SystemOpener = std::function<bool(const QString& path)>;
bool OpenWithDesktop(const QString& path);

// Where a window's modal questions and choosers come from, and how it hands
// a file to the system: the converter dialog and the workbench share them.
struct DialogServices {
  std::shared_ptr<MessageBoxes> boxes = std::make_shared<QtMessageBoxes>();
  std::shared_ptr<FileDialogs> files = std::make_shared<QtFileDialogs>();
  SystemOpener open = OpenWithDesktop;
};

}  // namespace qm
