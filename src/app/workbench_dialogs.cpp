/*
 * Builds two modal forms in their constructors: one lets the user edit a pack request, the other
 * lists what a pack did. The first is filled from the request passed in, sends its chooser buttons
 * through the view's Choose calls, and gives the edited fields back through request() once the
 * caller's exec() has returned. The second fills its table once from the outcome and passes two of
 * its buttons on to the controller's handlers. The view and the controller are held by reference,
 * so they must outlive the dialogs.
 */
#include "app/workbench_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/language.h"
#include "ui/dialog_controller.h"
#include "ui/dialog_template.h"
#include "ui/workbench_texts.h"

namespace qm {

namespace {

// The logic's strings are UTF-8, which fromStdString() expects; T() translates a source text first
// and decodes the result the same way.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* source) { return QString::fromUtf8(Translate(source)); }

}  // namespace

PackDialog::PackDialog(const ui::WbPackRequest& request, ui::WorkbenchView& view, QWidget* parent)
    : QDialog(parent),
      view_(view),
      original_(new QLineEdit(Q(request.original), this)),
      folder_(new QLineEdit(Q(request.folder), this)),
      output_(new QLineEdit(Q(request.output), this)),
      allowResize_(new QCheckBox(T(kWbTxtPackAllowResize), this)),
      skipRefused_(new QCheckBox(T(kWbTxtPackSkipRefused), this)) {
  setWindowTitle(T(kWbTxtPackTitle));
  allowResize_->setChecked(request.allowResize);
  skipRefused_->setChecked(request.skipRefused);
  original_->setObjectName(QStringLiteral("packOriginal"));
  folder_->setObjectName(QStringLiteral("packFolder"));
  output_->setObjectName(QStringLiteral("packOutput"));

  auto* grid = new QGridLayout;
  // `spoken`: what screen readers say for the row's button, whose caption
  // alone does not say what it chooses.
  const auto row = [this, grid](int at, const char* label, QLineEdit* edit, const char* name,
                                const char* spoken, auto choose) {
    auto* caption = new QLabel(T(label), this);
    caption->setBuddy(edit);
    edit->setMinimumWidth(360);
    auto* button = new QPushButton(T(kTxtChoose), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(T(spoken));
    // Push buttons in a dialog are auto-default unless told otherwise. With that on, a focused
    // chooser button would take the default role from OK, and Enter would open a chooser instead
    // of accepting.
    button->setAutoDefault(false);
    // edit and choose are captured by value, because the parameters of row are gone long before a
    // click. An empty result means the chooser was cancelled, and the field then keeps its text.
    connect(button, &QPushButton::clicked, this, [edit, choose] {
      if (const std::optional<std::string> chosen = choose(edit->text().toStdString())) {
        edit->setText(Q(*chosen));
      }
    });
    grid->addWidget(caption, at, 0);
    grid->addWidget(edit, at, 1);
    grid->addWidget(button, at, 2);
    setTabOrder(edit, button);
  };
  row(0, kWbTxtPackOriginal, original_, "chooseOriginal", kWbTxtPackChooseOriginalName,
      [this](const std::string& shown) {
        // The chooser starts in the folder of the path the field shows now, so a typed change
        // counts as well.
        return view_.ChooseFile(ui::kSourceFilters, ui::FolderOf(shown));
      });
  row(1, kWbTxtPackFolder, folder_, "chooseFolder", kWbTxtPackChooseFolderName,
      [this](const std::string&) { return view_.ChooseFolder(Translate(kWbTxtPackFolderTitle)); });
  row(2, kWbTxtPackOutput, output_, "chooseOutput", kWbTxtPackChooseOutputName,
      [this](const std::string& shown) { return view_.ChooseSaveFile(ui::kSourceFilters, shown); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(allowResize_);
  layout->addWidget(skipRefused_);
  layout->addWidget(buttons);
  original_->setFocus(Qt::OtherFocusReason);
}

// Reads the controls, not the request the dialog started with. It works after exec() too, since
// closing hides the dialog without destroying its fields.
ui::WbPackRequest PackDialog::request() const {
  ui::WbPackRequest request;
  request.original = original_->text().toStdString();
  request.folder = folder_->text().toStdString();
  request.output = output_->text().toStdString();
  request.allowResize = allowResize_->isChecked();
  request.skipRefused = skipRefused_->isChecked();
  return request;
}

PackOutcomeDialog::PackOutcomeDialog(const ui::WbPackOutcome& outcome,
                                     ui::WorkbenchController& controller, QWidget* parent)
    : QDialog(parent), table_(new QTableWidget(static_cast<int>(outcome.rows.size()), 3, this)) {
  setWindowTitle(T(kWbTxtOutcomeTitle));
  auto* summary = new QLabel(Q(outcome.summary), this);
  // Left to itself a label guesses whether its text is markup; plain text shows every character of
  // the summary as it is.
  summary->setTextFormat(Qt::PlainText);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  table_->setObjectName(QStringLiteral("outcomeTable"));
  table_->setHorizontalHeaderLabels(
      {T(kWbTxtOutcomeKind), T(kWbTxtOutcomeFile), T(kWbTxtOutcomeDetail)});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab leaves the table for the buttons instead of walking through the cells.
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    const ui::WbOutcomeRow& row = outcome.rows[i];
    const int at = static_cast<int>(i);
    table_->setItem(at, 0, new QTableWidgetItem(T(ui::OutcomeKindText(row.kind))));
    table_->setItem(at, 1, new QTableWidgetItem(Q(row.file)));
    auto* detail = new QTableWidgetItem(Q(row.detail));
    // A reason longer than the column shows whole where the mouse rests.
    detail->setToolTip(Q(row.detail));
    // setItem() hands the item to the table, which deletes it.
    table_->setItem(at, 2, detail);
  }
  // Measured after the rows are filled, as the width comes from the contents; the last column
  // stretches over the rest.
  table_->resizeColumnToContents(0);
  table_->resizeColumnToContents(1);

  auto* save = new QPushButton(T(kWbTxtSaveReport), this);
  save->setObjectName(QStringLiteral("saveReport"));
  auto* open = new QPushButton(T(kWbTxtOpenFolder), this);
  open->setObjectName(QStringLiteral("openFolder"));
  open->setEnabled(outcome.written);
  auto* close = new QPushButton(T(kWbTxtClose), this);
  close->setObjectName(QStringLiteral("closeOutcome"));
  close->setDefault(true);
  // The handlers run while the dialog stays open, so a report can be saved and the folder opened
  // before closing.
  connect(save, &QPushButton::clicked, this, [&controller] { controller.OnSavePackReport(); });
  connect(open, &QPushButton::clicked, this, [&controller] { controller.OnOpenPackFolder(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save);
  buttons->addWidget(open);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(720, 420);
  close->setFocus(Qt::OtherFocusReason);
}

}  // namespace qm
