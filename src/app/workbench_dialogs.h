// The workbench's two modal dialogs: the pack's question (the original, the
// edited folder, the new archive, two choices) and the pack's outcome (a
// table of what happened to each file, "save report", "open folder").
#pragma once

#include <QDialog>

#include "ui/workbench_controller.h"
#include "ui/workbench_view.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

namespace qm {

class PackDialog final : public QDialog {
 public:
  // Starts with `request`; its "..." buttons choose through `view`'s
  // choosers.
  PackDialog(const ui::WbPackRequest& request, ui::WorkbenchView& view, QWidget* parent);
  // What the fields hold now.
  ui::WbPackRequest request() const;

  QLineEdit* original() const { return original_; }
  QLineEdit* folder() const { return folder_; }
  QLineEdit* output() const { return output_; }
  QCheckBox* allowResize() const { return allowResize_; }
  QCheckBox* skipRefused() const { return skipRefused_; }

 private:
  ui::WorkbenchView& view_;
  QLineEdit* original_;
  QLineEdit* folder_;
  QLineEdit* output_;
  QCheckBox* allowResize_;
  QCheckBox* skipRefused_;
};

class PackOutcomeDialog final : public QDialog {
 public:
  // "save report" and "open folder" call the logic's handlers.
  PackOutcomeDialog(const ui::WbPackOutcome& outcome, ui::WorkbenchController& controller,
                    QWidget* parent);
  QTableWidget* table() const { return table_; }

 private:
  QTableWidget* table_;
};

}  // namespace qm
