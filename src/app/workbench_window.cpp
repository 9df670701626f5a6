/*
 * Lays out the main window, reports what the user does to a controller, and carries out what the
 * controller asks through the view interface. The constructor creates the controller, then the
 * controls, then the connections, since the later steps use what the earlier ones made. Input goes
 * from signals and key events to the controller's handlers; answers come back as calls that mostly
 * name a control by id, which Control() looks up. While quiet_ is above zero, changes of the combo
 * boxes, the spin box and the selection are not reported, so the logic does not hear its own
 * settings.
 */
#include "app/workbench_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/app_icon.h"
#include "app/picture_view.h"
#include "app/workbench_dialogs.h"
#include "app/workbench_model.h"
#include "base/language.h"
#include "ui/workbench_texts.h"

namespace qm {

namespace {

// Text is UTF-8 in the logic and QString in the toolkit; these two convert on the way in, T()
// after translating.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* source) { return QString::fromUtf8(Translate(source)); }

// The picture as the toolkit draws it: the same bytes (blue, green, red,
// alpha in memory is ARGB32 on a little-endian machine, and the words are
// read as such on any), copied so the pane owns what it shows.
QImage ToQImage(const Image32& picture) {
  // A null image stands for a picture without pixels, so the loop below can rely on both sizes
  // being positive.
  if (!picture.valid() || picture.width() <= 0 || picture.height() <= 0) return {};
  QImage image(picture.width(), picture.height(), QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* from = picture.row(y);
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const std::uint8_t* p = from + 4 * static_cast<std::size_t>(x);
      // The bytes 10 20 30 FF (hex) give qRgba(0x30, 0x20, 0x10, 0xFF), the word 0xFF302010.
      to[x] = qRgba(p[2], p[1], p[0], p[3]);
    }
  }
  return image;
}

// A label whose access key moves the focus to `buddy`.
QLabel* LabelFor(const char* text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(T(text), parent);
  label->setBuddy(buddy);
  return label;
}

// The values are the page positions in preview_, so they must match the order in which Build()
// inserts the pages.
enum PreviewPage { kPageMessage, kPagePicture, kPageText };

}  // namespace

WorkbenchWindow::WorkbenchWindow(DialogServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
  // Must come before Build(), which hands the controller to the table model and asks it for the
  // column titles.
  controller_ = std::make_unique<ui::WorkbenchController>(static_cast<ui::WorkbenchView&>(*this));
  Build();
  Connect();
}

WorkbenchWindow::~WorkbenchWindow() {
  // The logic's threads stop and are joined before any control goes.
  controller_.reset();
}

// Maps an id to its slot: kFirstId is slot 0, and an id outside the range gives null. The setters
// below rely on that, because qobject_cast of null is null and an unknown id is then ignored.
QWidget* WorkbenchWindow::Control(int id) const {
  const int row = id - kFirstId;
  return row >= 0 && row < kControlCount ? controls_[static_cast<std::size_t>(row)] : nullptr;
}

void WorkbenchWindow::Build() {
  setWindowTitle(T(kWbCaption));
  setWindowIcon(AppIcon());
  // Files a control under its id, which is how the rest of the class finds it. Each slot has to be
  // filled before the tab order is set further down, since that loop uses the pointers without a
  // test.
  const auto put = [this](int id, QWidget* widget) {
    widget->setObjectName(QStringLiteral("wb%1").arg(id));
    controls_[static_cast<std::size_t>(id - kFirstId)] = widget;
    return widget;
  };
  const auto button = [this, &put](int id, const char* text) {
    auto* b = new QPushButton(T(text), this);
    // Enter presses the focused button, as in a dialog.
    b->setAutoDefault(true);
    put(id, b);
    return b;
  };

  auto* open = button(ui::kWbOpen, kWbTxtOpen);
  auto* archive = new QLabel(T(kWbTxtNoArchive), this);
  // Without this a label may take text that looks like markup for rich text; file names are to be
  // shown literally.
  archive->setTextFormat(Qt::PlainText);
  archive->setTextInteractionFlags(Qt::TextSelectableByMouse);
  put(ui::kWbArchive, archive);
  auto* filter = new QComboBox(this);
  put(ui::kWbFormatFilter, filter);
  auto* search = new QLineEdit(this);
  search->setClearButtonEnabled(true);
  put(ui::kWbSearch, search);

  table_ = new QTableView(this);
  model_ = new WorkbenchModel(*controller_, this);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  // Fixed row heights: the view never measures rows it does not show.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Section -1 puts the sort mark on no column until the logic calls SetSortIndicator(). The
  // view's own sorting stays off: a click on a title goes to the controller, which orders the
  // rows.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setHighlightSections(false);
  header->setStretchLastSection(true);
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Room for the usual cell of each column, in digits, for its title beside
  // the sort mark, and for the fixed words it shows in the language shown.
  const int widths[ui::kWbColumnCount] = {5, 9, 10, 8, 11, 9, 16};
  const QFontMetrics cells = table_->fontMetrics();
  const QFontMetrics titles = header->fontMetrics();
  const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  for (int c = 0; c < ui::kWbColumnCount; ++c) {
    const auto column = static_cast<ui::WbColumn>(c);
    // The widest need wins. With digits 8 pixels wide, column 0 starts at 5 * 8 = 40; a title of
    // 45 and a mark of 12 raise it to 57, and the 12 added below make the section 69.
    int width = std::max(widths[c] * digit,
                         titles.horizontalAdvance(Q(controller_->ColumnTitle(column))) + mark);
    for (const std::string& word : controller_->ColumnWords(column)) {
      width = std::max(width, cells.horizontalAdvance(Q(word)));
    }
    header->resizeSection(c, width + 12);
  }
  put(ui::kWbTable, table_);

  preview_ = new QStackedWidget(this);
  message_ = new QLabel(preview_);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  picture_ = new PictureView(preview_);
  text_ = new QPlainTextEdit(preview_);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  preview_->insertWidget(kPageMessage, message_);
  preview_->insertWidget(kPagePicture, picture_);
  preview_->insertWidget(kPageText, text_);
  preview_->setMinimumSize(240, 180);
  // Delays the blank page of a busy preview by 200 ms. A preview that is ready sooner replaces the
  // old one directly, without a flicker in between.
  busyDelay_ = new QTimer(this);
  busyDelay_->setSingleShot(true);
  busyDelay_->setInterval(200);
  connect(busyDelay_, &QTimer::timeout, this, [this] {
    // Blank the pane only if the preview is still busy; otherwise newer content is already
    // showing.
    if (shownKind_ != ui::WbPreviewShown::Kind::Busy) return;
    message_->clear();
    ShowPage(kPageMessage);
    picture_->SetPicture({}, true);
  });
  put(ui::kWbPreview, preview_);
  auto* caption = new QLabel(this);
  caption->setTextFormat(Qt::PlainText);
  put(ui::kWbPreviewCaption, caption);
  auto* previous = button(ui::kWbPreviousPicture, kWbTxtPrevious);
  auto* next = button(ui::kWbNextPicture, kWbTxtNext);
  auto* fit = new QCheckBox(T(kWbTxtFit), this);
  fit->setChecked(true);
  put(ui::kWbFit, fit);
  auto* play = button(ui::kWbPlay, kWbTxtPlay);

  auto* output = new QComboBox(this);
  put(ui::kWbOutputFormat, output);
  auto* level = new QSpinBox(this);
  level->setRange(0, 9);
  // Set before Connect() runs, so this starting value is not reported to the logic as a choice of
  // the user.
  level->setValue(6);
  put(ui::kWbLevel, level);
  auto* extractSelected = button(ui::kWbExtractSelected, kWbTxtExtractSelected);
  auto* extractShown = button(ui::kWbExtractShown, kWbTxtExtractShown);
  auto* unpack = button(ui::kWbUnpack, kWbTxtUnpack);
  auto* pack = button(ui::kWbPack, kWbTxtPack);
  auto* progress = new QProgressBar(this);
  // An empty bar needs a range of 0 to 1: with both ends 0 the toolkit shows a moving busy bar
  // instead.
  progress->setRange(0, 1);
  progress->setValue(0);
  progress->setTextVisible(false);
  put(ui::kWbProgress, progress);
  auto* abort = button(ui::kWbAbort, kWbTxtAbort);
  auto* status = new QLabel(this);
  status->setTextFormat(Qt::PlainText);
  put(ui::kWbStatus, status);
  auto* close = button(ui::kWbClose, kWbTxtClose);

  // Tab reaches the controls that take input, in the order of their ids.
  for (QWidget* widget : {static_cast<QWidget*>(archive), static_cast<QWidget*>(caption),
                          static_cast<QWidget*>(status), static_cast<QWidget*>(progress)}) {
    widget->setFocusPolicy(Qt::NoFocus);
  }
  // Each control is chained behind the one before it, so the order of the ids is the order of the
  // Tab key. Controls that take no focus are skipped without breaking the chain.
  QWidget* last = nullptr;
  for (QWidget* widget : controls_) {
    if (widget->focusPolicy() == Qt::NoFocus) continue;
    if (widget == preview_) {
      // The pane's pages take the focus in its place, each while shown.
      for (QWidget* page : {static_cast<QWidget*>(picture_), static_cast<QWidget*>(text_)}) {
        if (last) setTabOrder(last, page);
        last = page;
      }
      continue;
    }
    if (last) setTabOrder(last, widget);
    last = widget;
  }

  // The layout: the archive and the filter above, the table beside the
  // preview, the taking out and the progress below.
  auto* top = new QHBoxLayout;
  top->addWidget(open);
  top->addWidget(archive, 1);
  auto* filters = new QHBoxLayout;
  filters->addWidget(LabelFor(kWbTxtFormatLabel, filter, this));
  filters->addWidget(filter);
  filters->addSpacing(12);
  filters->addWidget(LabelFor(kWbTxtSearchLabel, search, this));
  filters->addWidget(search, 1);

  auto* pane = new QWidget(this);
  auto* paneLayout = new QVBoxLayout(pane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  // The controls move under the pane here, yet are still found by id, because Control() reads the
  // array and not the tree of widgets.
  caption->setParent(pane);
  preview_->setParent(pane);
  paneLayout->addWidget(caption);
  paneLayout->addWidget(preview_, 1);
  auto* steps = new QHBoxLayout;
  for (QWidget* widget :
       {static_cast<QWidget*>(previous), static_cast<QWidget*>(next), static_cast<QWidget*>(fit)}) {
    widget->setParent(pane);
    steps->addWidget(widget);
  }
  steps->addStretch(1);
  play->setParent(pane);
  steps->addWidget(play);
  paneLayout->addLayout(steps);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(table_);
  splitter->addWidget(pane);
  splitter->setChildrenCollapsible(false);
  // Width gained when the window grows is shared 3 to 2 between the table and the preview; the
  // sizes set below are just the start.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  // The table wide enough for its columns and a vertical scroll bar at
  // first, the preview the rest.
  const int tableWidth =
      std::max(640, header->length() + 2 * table_->frameWidth() +
                        table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_));
  // The window's first width also counts the pane: a table of 640 gives 640 + 420 + 40 = 1100, the
  // minimum used below, while one of 718 opens the window at 1178.
  constexpr int kPaneWidth = 420;
  splitter->setSizes({tableWidth, kPaneWidth});

  auto* taking = new QHBoxLayout;
  taking->addWidget(LabelFor(kWbTxtOutputLabel, output, this));
  taking->addWidget(output);
  taking->addWidget(LabelFor(kWbTxtLevelLabel, level, this));
  taking->addWidget(level);
  taking->addStretch(1);
  for (QWidget* widget :
       {static_cast<QWidget*>(extractSelected), static_cast<QWidget*>(extractShown),
        static_cast<QWidget*>(unpack), static_cast<QWidget*>(pack)}) {
    taking->addWidget(widget);
  }
  auto* running = new QHBoxLayout;
  running->addWidget(progress, 1);
  running->addWidget(abort);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status, 1);
  bottom->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(filters);
  layout->addWidget(splitter, 1);
  layout->addLayout(taking);
  layout->addLayout(running);
  layout->addLayout(bottom);

  // The arrow keys step pictures on the table and on the picture.
  table_->installEventFilter(this);
  picture_->installEventFilter(this);
  // The splitter's handle and the window's margins beside the two.
  resize(std::max(1100, tableWidth + kPaneWidth + 40), 700);
}

// Runs once, after Build(): the static casts below trust that each id holds the class of control
// Build() put there, so a change of class there needs the same change here.
void WorkbenchWindow::Connect() {
  const auto onClick = [this](int id, void (ui::WorkbenchController::*handler)()) {
    // The handler is looked up on controller_ at the time of the click, through a pointer to a
    // member function without arguments; handlers that take a value are connected one by one
    // below.
    connect(static_cast<QPushButton*>(Control(id)), &QPushButton::clicked, this,
            [this, handler] { (controller_.get()->*handler)(); });
  };
  onClick(ui::kWbOpen, &ui::WorkbenchController::OnOpen);
  onClick(ui::kWbPlay, &ui::WorkbenchController::OnPlay);
  onClick(ui::kWbExtractSelected, &ui::WorkbenchController::OnExtractSelected);
  onClick(ui::kWbExtractShown, &ui::WorkbenchController::OnExtractShown);
  onClick(ui::kWbUnpack, &ui::WorkbenchController::OnUnpack);
  onClick(ui::kWbPack, &ui::WorkbenchController::OnPack);
  onClick(ui::kWbAbort, &ui::WorkbenchController::OnAbort);
  onClick(ui::kWbClose, &ui::WorkbenchController::OnClose);
  connect(static_cast<QPushButton*>(Control(ui::kWbPreviousPicture)), &QPushButton::clicked, this,
          [this] { controller_->OnStepPicture(-1); });
  connect(static_cast<QPushButton*>(Control(ui::kWbNextPicture)), &QPushButton::clicked, this,
          [this] { controller_->OnStepPicture(+1); });
  // Only what the user does is told: clicked, edited and the combo boxes'
  // changes while the logic is not setting them.
  connect(static_cast<QCheckBox*>(Control(ui::kWbFit)), &QCheckBox::clicked, this,
          [this](bool checked) { controller_->OnFit(checked); });
  connect(static_cast<QLineEdit*>(Control(ui::kWbSearch)), &QLineEdit::textEdited, this,
          [this](const QString& text) { controller_->OnSearch(text.toStdString()); });
  connect(static_cast<QComboBox*>(Control(ui::kWbFormatFilter)), &QComboBox::currentIndexChanged,
          this, [this](int index) {
            // An index of -1 means no choice, as in an emptied box, and is not one the logic can
            // act on.
            if (quiet_ == 0 && index >= 0) controller_->OnFormatFilter(index);
          });
  connect(static_cast<QComboBox*>(Control(ui::kWbOutputFormat)), &QComboBox::currentIndexChanged,
          this, [this](int index) {
            if (quiet_ == 0 && index >= 0) controller_->OnOutputFormat(index);
          });
  connect(static_cast<QSpinBox*>(Control(ui::kWbLevel)), &QSpinBox::valueChanged, this,
          [this](int value) {
            if (quiet_ == 0) controller_->OnLevel(value);
          });
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    // Checked before the cast, so the controller gets no column outside the table's own.
    if (section >= 0 && section < ui::kWbColumnCount) {
      controller_->OnSort(static_cast<ui::WbColumn>(section));
    }
  });
  // Both signals are needed: Ctrl with an arrow key can move the current row and leave the
  // selection alone, and the selection can change while the current row stays. They belong to the
  // selection model made by setModel(), so giving the table another model later would lose them.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ForwardSelection(); });
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ForwardSelection(); });
}

void WorkbenchWindow::Start(const std::string& archive) { controller_->OnInit(archive); }

void WorkbenchWindow::ShowArchive(const std::string& archive) {
  // The archive line names the archive open, whichever way it was opened.
  if (archive.empty() || archive == Text(ui::kWbArchive)) return;
  // Reached only for a different, non-empty path, so asking again for the archive already shown
  // does not load it anew.
  controller_->Open(archive);
}

// Tells the logic the selected rows, in ascending order, and the current row or -1. One click can
// raise both signals connected to this, so a state equal to the last one told is dropped.
void WorkbenchWindow::ForwardSelection() {
  if (quiet_ != 0) return;
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    rows.push_back(static_cast<std::size_t>(index.row()));
  }
  // selectedRows() promises no order, and the comparison with toldRows_ needs one.
  std::sort(rows.begin(), rows.end());
  const QModelIndex current = table_->selectionModel()->currentIndex();
  const std::ptrdiff_t row = current.isValid() ? current.row() : -1;
  if (rows == toldRows_ && row == toldCurrent_) return;
  // Recorded before the call: the handler may come back through SetSelection() or SetRowCount(),
  // and what those record must not be overwritten afterwards.
  toldRows_ = rows;
  toldCurrent_ = row;
  controller_->OnSelectionChanged(rows, row);
}

// ---- the view ----

void WorkbenchWindow::SetText(int id, const std::string& text) {
  QWidget* widget = Control(id);
  const QString value = Q(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // Setting equal text again would still move the cursor to the end and drop the undo history,
    // which would disturb someone typing in the field.
    if (edit->text() != value) edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
    // The title names the archive the window shows.
    if (id == ui::kWbArchive) setWindowTitle(Q(controller_->Title()));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  }
}

std::string WorkbenchWindow::Text(int id) const {
  QWidget* widget = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
  return {};
}

void WorkbenchWindow::Enable(int id, bool enabled) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

// The focus is often on a child, such as a page of the preview, so a control counts as focused
// when it contains the focused widget. focusWidget() also answers while the window is inactive,
// naming the widget that would get the focus. 0 means no control has it.
int WorkbenchWindow::FocusedId() const {
  const QWidget* focus = focusWidget();
  for (int i = 0; focus && i < kControlCount; ++i) {
    QWidget* widget = controls_[static_cast<std::size_t>(i)];
    if (widget == focus || widget->isAncestorOf(focus)) return kFirstId + i;
  }
  return 0;
}

void WorkbenchWindow::SetFocus(int id) {
  QWidget* widget = Control(id);
  // The stack itself is not what takes the keys; the page it shows is.
  if (widget == preview_) widget = preview_->currentWidget();
  if (widget) widget->setFocus(Qt::TabFocusReason);
}

void WorkbenchWindow::SetChecked(int id, bool checked) {
  // No quiet_ is needed, since setChecked() does not emit the clicked signal Connect() listens to.
  if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(checked);
}

void WorkbenchWindow::SetChoices(int id, const std::vector<std::string>& items, int chosen) {
  auto* combo = qobject_cast<QComboBox*>(Control(id));
  if (!combo) return;
  // Emptying and refilling the box changes its index several times, and none of these is the
  // user's doing. quiet_ is a counter and not a flag, so nested setters do not end the silence
  // early.
  ++quiet_;
  combo->clear();
  for (const std::string& item : items) combo->addItem(Q(item));
  // A choice outside the list selects nothing: with three items, 0 to 2 are taken and 3 becomes
  // -1.
  combo->setCurrentIndex(chosen >= 0 && chosen < combo->count() ? chosen : -1);
  --quiet_;
}

void WorkbenchWindow::SetValue(int id, int value) {
  if (auto* spin = qobject_cast<QSpinBox*>(Control(id))) {
    ++quiet_;
    // The spin box limits the value to its range, so 12 becomes 9 for the level, and the logic is
    // not told of that.
    spin->setValue(value);
    --quiet_;
  }
}

void WorkbenchWindow::SetProgress(int id, std::uint64_t total, std::uint64_t current) {
  auto* bar = qobject_cast<QProgressBar*>(Control(id));
  if (!bar) return;
  // The bar counts in int: a larger total is shown in proportion. A total
  // of 0 shows an empty bar, not a busy one.
  constexpr std::uint64_t kMost = std::numeric_limits<int>::max();
  // Done before scaling, so the value cannot pass the end of the range, and a total of 0 forces it
  // to 0 as well.
  current = std::min(current, total);
  if (total > kMost) {
    // Rounding the divisor up keeps the result within int. A total of 5,000,000,000 gives 2 + 1 =
    // 3, so the bar counts to 1,666,666,666, and a current value of 2,500,000,000 is drawn as
    // 833,333,333.
    const std::uint64_t scale = total / kMost + 1;
    total /= scale;
    current /= scale;
  }
  bar->setRange(0, total > 0 ? static_cast<int>(total) : 1);
  bar->setValue(static_cast<int>(current));
}

void WorkbenchWindow::SetRowCount(std::size_t rows) {
  // Removing rows can change the selection and the current row; the signals this raises come from
  // the logic's own change and are held back.
  ++quiet_;
  model_->SetRowCount(rows);
  --quiet_;
  // What was told no longer names the same entries.
  toldRows_.clear();
  toldCurrent_ = -1;
}

// Selects the given rows, in any order, and makes `current` the current row, scrolled into view; a
// value outside the table leaves no current row. The selection there was before is replaced.
void WorkbenchWindow::SetSelection(const std::vector<std::size_t>& rows, std::ptrdiff_t current) {
  ++quiet_;
  QItemSelection selection;
  const int count = model_->rowCount();
  std::vector<std::size_t> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  // Runs of neighbouring rows are one range each.
  for (std::size_t i = 0; i < sorted.size();) {
    // Finds the last entry of the run starting at i, stepping over duplicates too. The rows 2, 3,
    // 3, 7 give the ranges 2 to 3 and 7 to 7, which is far cheaper than one range per row in a
    // large selection.
    std::size_t end = i;
    while (end + 1 < sorted.size() && sorted[end + 1] <= sorted[end] + 1) ++end;
    // A run that starts past the last row is left out, and one that reaches past it is cut: with 5
    // rows, 3 to 5 becomes 3 to 4. In an empty table no run passes this test, so count - 1 is not
    // used there.
    if (sorted[i] < static_cast<std::size_t>(count)) {
      const int last = static_cast<int>(std::min<std::size_t>(sorted[end], count - 1));
      selection.select(model_->index(static_cast<int>(sorted[i]), 0),
                       model_->index(last, ui::kWbColumnCount - 1));
    }
    i = end + 1;
  }
  QItemSelectionModel* model = table_->selectionModel();
  model->select(selection, QItemSelectionModel::ClearAndSelect);
  if (current >= 0 && current < count) {
    const QModelIndex index = model_->index(static_cast<int>(current), 0);
    // NoUpdate moves the current row alone; the selection made just above stays as it is.
    model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    table_->scrollTo(index);
  } else {
    model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  --quiet_;
  // The logic already knows what it set, so this counts as told, and a later signal with the same
  // rows and current row is not sent back to it.
  toldRows_ = std::move(sorted);
  toldCurrent_ = current >= 0 && current < count ? current : -1;
}

void WorkbenchWindow::SetSortIndicator(ui::WbColumn column, bool ascending) {
  // This moves the mark in the header and nothing else; the order of the rows is the logic's
  // business.
  table_->horizontalHeader()->setSortIndicator(
      static_cast<int>(column), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void WorkbenchWindow::ShowPreview(const ui::WbPreviewShown& shown) {
  using Kind = ui::WbPreviewShown::Kind;
  // Kept for the busy timer, which looks at it when it fires.
  shownKind_ = shown.kind;
  // Any new preview ends a pending wait; left running, the timer from an earlier busy state could
  // cut short the wait of a new one.
  busyDelay_->stop();
  switch (shown.kind) {
    case Kind::Picture:
      // A missing picture becomes a null image, so the page is then shown empty.
      picture_->SetPicture(shown.picture ? ToQImage(*shown.picture) : QImage(), shown.fit);
      ShowPage(kPagePicture);
      break;
    case Kind::Text:
    case Kind::Hex:
      text_->setPlainText(Q(shown.text));
      ShowPage(kPageText);
      // The hidden page is given an empty image, so the earlier picture is not kept there behind
      // the text.
      picture_->SetPicture({}, true);
      break;
    case Kind::Busy:
      // The page shown stays as it is for now; the timer blanks it if nothing else arrives in
      // time.
      busyDelay_->start();
      break;
    case Kind::Nothing:
    case Kind::Clip:
    case Kind::Message:
      message_->setText(Q(shown.text));
      ShowPage(kPageMessage);
      picture_->SetPicture({}, true);
      break;
  }
}

void WorkbenchWindow::ShowPage(int page) {
  // Has to be read before the page changes, because hiding a page that has the focus makes the
  // toolkit move the focus elsewhere.
  const bool hadFocus = preview_->isAncestorOf(focusWidget());
  preview_->setCurrentIndex(page);
  // The focus stays in the pane when the page changes under it, or moves
  // to the table when the new page takes none.
  if (hadFocus && !preview_->isAncestorOf(focusWidget())) {
    QWidget* shown = preview_->currentWidget();
    if (shown->focusPolicy() != Qt::NoFocus) {
      shown->setFocus(Qt::OtherFocusReason);
    } else {
      table_->setFocus(Qt::OtherFocusReason);
    }
  }
}

void WorkbenchWindow::Reactivate() {
  // Called after a modal dialog has closed, when the desktop may have made another window active.
  // A hidden window is left alone.
  if (isVisible() && !isActiveWindow()) activateWindow();
}

ui::BoxAnswer WorkbenchWindow::ShowBox(const std::string& text, ui::BoxIcon icon,
                                       ui::BoxButtons buttons) {
  const ui::BoxAnswer answer =
      services_.boxes->Show(this, QCoreApplication::applicationName(), Q(text), icon, buttons);
  Reactivate();
  return answer;
}

// The chooser has already run and closed when this is entered, since its result is the argument;
// the window is therefore activated again after a cancel too.
std::optional<std::string> WorkbenchWindow::Chosen(const std::optional<QString>& chosen) {
  Reactivate();
  if (!chosen) return std::nullopt;
  return chosen->toStdString();
}

std::optional<std::string> WorkbenchWindow::ChooseFile(std::span<const ui::FileFilter> filters,
                                                       const std::string& startFolder) {
  return Chosen(services_.files->OpenFile(this, filters, Q(startFolder)));
}

std::optional<std::string> WorkbenchWindow::ChooseFolder(const std::string& title) {
  return Chosen(services_.files->ChooseFolder(this, Q(title)));
}

std::optional<std::string> WorkbenchWindow::ChooseSaveFile(std::span<const ui::FileFilter> filters,
                                                           const std::string& suggested) {
  return Chosen(services_.files->SaveFile(this, filters, Q(suggested)));
}

std::optional<ui::WbPackRequest> WorkbenchWindow::AskPack(const ui::WbPackRequest& request) {
  // The dialog gets this window as its view, so its chooser buttons end up in ChooseFile(),
  // ChooseFolder() and ChooseSaveFile() above, and with them in the same replaceable services.
  PackDialog dialog(request, static_cast<ui::WorkbenchView&>(*this), this);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  Reactivate();
  if (!accepted) return std::nullopt;
  // The dialog is still alive here, merely hidden, so its fields can be read.
  return dialog.request();
}

void WorkbenchWindow::ShowPackOutcome(const ui::WbPackOutcome& outcome) {
  // exec() returns only when the dialog is closed, so the controller passed by reference is there
  // for as long as its buttons can be pressed.
  PackOutcomeDialog dialog(outcome, *controller_, this);
  dialog.exec();
  Reactivate();
}

bool WorkbenchWindow::OpenWithSystem(const std::string& path) { return services_.open(Q(path)); }

void WorkbenchWindow::CloseWindow() {
  // close() calls closeEvent() before it returns, and the flag tells that handler to accept. It is
  // lowered again at once, so a later click on the close box goes through the logic as before.
  closing_ = true;
  close();
  closing_ = false;
  // Comes last, when the window is closed and the flag is restored; no member is touched after it.
  if (onClosed) onClosed();
}

void WorkbenchWindow::Wake() {
  // Any thread: one queued call at a time, which takes in everything handed
  // over until then.
  if (wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before OnWake(), not after: work handed over while OnWake() runs then queues
        // another call, where it could otherwise wait unnoticed. Three calls of Wake() before the
        // event loop gets here cost one call of OnWake().
        wakePending_.store(false);
        // controller_ is empty once the destructor has let the logic go.
        if (controller_) controller_->OnWake();
      },
      Qt::QueuedConnection);
}

// ---- keys and closing ----

void WorkbenchWindow::keyPressEvent(QKeyEvent* event) {
  // Escape arrives here when the focused control has not used it itself, as key events pass up to
  // the parent. With a modifier held it is left to the default handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    controller_->OnClose();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WorkbenchWindow::closeEvent(QCloseEvent* event) {
  // True during CloseWindow(), that is, when the logic has already agreed.
  if (closing_) {
    event->accept();
    return;
  }
  // The close box asks the logic, which closes the window when it may; it
  // asks once this close has been refused, since a close cannot start
  // within another.
  event->ignore();
  QMetaObject::invokeMethod(
      this, [this] { controller_->OnClose(); }, Qt::QueuedConnection);
}

bool WorkbenchWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == table_ || watched == picture_) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Some keyboards send the arrows as keypad keys.
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      // The same steps as the previous and next buttons make. Returning true keeps the key from
      // the table, which would otherwise move its current cell sideways; with Shift, Ctrl or Alt
      // the key goes on to the widget.
      controller_->OnStepPicture(key->key() == Qt::Key_Left ? -1 : +1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qm
