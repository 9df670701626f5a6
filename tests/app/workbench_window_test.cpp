// The workbench's Qt window driven headless on a generated image archive:
// the table fills, filters, sorts and searches; the preview is the picture a
// conversion writes; extraction gives a conversion's files byte for byte;
// abort, the pack round with the dialogs answered by the test, keyboard-only
// use, and the converter dialog's button that opens it.
#include "app/workbench_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/converter_dlg.h"
#include "app/picture_view.h"
#include "app/workbench_dialogs.h"
#include "app_wait.h"
#include "base/language.h"
#include "base/utf8_path.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/seeded_pictures.h"
#include "support/test_support.h"
#include "ui/recording_workbench.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::U;
using test::WaitFor;

// Drives the workbench window on small generated archives, with a command-line conversion of the
// same archive as the reference for names, pixels and bytes. The suite builds and converts its
// main archive once; each test gets its own window, scripted message boxes and file dialogs, and a
// list of the paths the window asked to open. Rows, previews and jobs finish while the event loop
// runs, so a test starts an action, waits for a state within a time limit, then compares. Modal
// dialogs are answered by a timer that is started before the click that opens them.
constexpr int kLongMs = 30000;

// The entries, in conversion order: opaque and transparent CF pictures, an
// MC sequence of three frames (the third over the canvas of the others), a
// CP set of three, a text entry; `extra` more CF pictures after them.
enum : std::size_t { kCfOpaque, kCfAlpha, kMc, kCp, kText, kNamed };

// The archive itself lies in the suite's input folder, so this holds only its path; the converted
// files live and go with this object.
struct Fixture {
  std::string archive;
  TempDir converted;  // the whole conversion, as PNG at level 6
};

// Puts all entries into one group, in the order of the enum above, because the tests use those
// values as row numbers. The pictures come from fixed seeds. With `extra` at 3 the table has 5 + 3
// = 8 rows, of which 2 + 3 = 5 are CF.
SparseBytes BuildArchive(int extra) {
  std::vector<ImageEntrySpec> e;
  e.push_back(ImageEntrySpec::Stored(EncodeCF(SeededPicture(40, 24, 1, false))));
  e.push_back(ImageEntrySpec::Compressed(EncodeCF(SeededPicture(16, 8, 2, true))));
  e.push_back(ImageEntrySpec::Stored(
      EncodeMC({SeededFrame(30, 20, 3, 0), SeededFrame(30, 20, 5, 3), SeededFrame(30, 20, 7, 2)})));
  std::vector<Image32> cp;
  for (std::uint8_t k = 0; k < 3; ++k) cp.push_back(SeededPicture(6, 5, 20 + k, true));
  e.push_back(ImageEntrySpec::Compressed(MakeCP(6, 5, cp)));
  const std::string text = "a line of text\nand another\n";
  e.push_back(ImageEntrySpec::Stored({text.begin(), text.end()}));
  for (int i = 0; i < extra; ++i) {
    // The seed is cut to eight bits, so pictures repeat in a long archive: i = 216 gives 256,
    // which becomes 0. Even values of i make the transparent ones.
    e.push_back(ImageEntrySpec::Stored(
        EncodeCF(SeededPicture(48, 32, static_cast<std::uint8_t>(40 + i), i % 2 == 0))));
  }
  ImageArchiveBuilder builder;
  builder.AddGroup(std::move(e));
  return builder.Build();
}

// Converts `archive` whole with the command line into `folder`.
void ConvertWhole(const std::string& archive, const fs::path& folder) {
  const test::ProcessRun run =
      test::RunProcess(test::CliProgram(), {"convert", archive, "-o", PathToUtf8(folder)});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Looks at the top level only and leaves out folders. The names come back sorted and as UTF-8, so
// they can be compared with the table's cells and joined to another folder.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_regular_file()) names.insert(PathToUtf8(item.path().filename()));
  }
  return names;
}

// The picture a conversion wrote, as the toolkit reads it.
QImage ConvertedPicture(const fs::path& file) {
  QImage image(QString::fromStdString(PathToUtf8(file)));
  // Image comparison takes the pixel format into account, so every reference is brought to one
  // format first. A file that can't be read gives a null image.
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Runs `act` on the first modal widget of type T that opens within the
// wait (it runs inside the widget's own loop).
template <class T>
void WhenModal(std::function<void(T*)> act) {
  // The timer has no parent and deletes itself on both ways out. Call this before the action that
  // opens the dialog: a modal loop keeps the caller from going on, but timers still fire inside
  // it. Whatever `act` captures by reference must live until then.
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act, waited] {
    if (T* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Stopped before `act` runs, since `act` may open another event loop, in which a running
      // timer would call it a second time.
      timer->stop();
      timer->deleteLater();
      act(widget);
    } else if ((*waited += 20) > kLongMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " opened";
    }
  });
  timer->start();
}

// The archive and its reference conversion are shared by the suite and are only read by the tests.
// The window, the scripted services and the list of opened paths are new for each test, so no
// selection, filter or queued answer carries over.
class WorkbenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by a plain pointer so that the converted folder is removed in TearDownTestSuite, at a
    // known moment, and not during the program's static destruction.
    fixture = new Fixture;
    fixture->archive = (inputs() / "Arch_test.dat").string();
    ASSERT_TRUE(BuildArchive(3).WriteTo(fixture->archive));
    ConvertWhole(fixture->archive, fixture->converted.path());
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }
  static const TempDir& inputs() {
    // Made on first use and kept until the program ends, so the archive's path stays good for as
    // long as the fixture that names it.
    static TempDir dir;
    return dir;
  }

  void SetUp() override {
    boxes = std::make_shared<ScriptedMessageBoxes>();
    files = std::make_shared<ScriptedFileDialogs>();
    // The third service stands in for opening a path on the desktop: it notes the path and reports
    // success, so no outside program starts. It writes to this test object, which must therefore
    // outlive the window.
    DialogServices services{boxes, files, [this](const QString& path) {
                              opened.push_back(path);
                              return true;
                            }};
    window = std::make_unique<WorkbenchWindow>(services);
  }
  // The window goes first, while the members its callback and services use still exist.
  void TearDown() override { window.reset(); }

  template <class T>
  T* Ctl(int id) const {
    // A control that is missing or of another class records a failure with its id and gives a null
    // pointer.
    auto* widget = qobject_cast<T*>(window->Control(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  QPushButton* Button(int id) const { return Ctl<QPushButton>(id); }
  int Rows() const { return window->table()->model()->rowCount(); }
  QString Cell(int row, ui::WbColumn column) const {
    // Reads through the model the view shows, so `row` counts the rows as they are filtered and
    // sorted at that moment.
    const QAbstractItemModel* model = window->table()->model();
    return model->data(model->index(row, static_cast<int>(column))).toString();
  }
  // Opens the fixture and waits for every row.
  void OpenAll(const std::string& archive = fixture->archive) {
    window->show();
    // Keyboard focus goes to a widget of the active window, and the key tests rely on it.
    QApplication::setActiveWindow(window.get());
    window->Start(archive);
    ASSERT_TRUE(WaitFor([this] { return window->controller().AllRowsRead(); }, kLongMs));
    // Runs the event loop a little longer, so that updates already queued when the last row was
    // read reach the widgets.
    QTest::qWait(20);
  }
  // Passes at once when no job is running, so it fits only after an action that has already
  // started its job by the time it returns.
  void WaitJob() {
    ASSERT_TRUE(WaitFor([this] { return !window->controller().JobRunning(); }, kLongMs));
    QTest::qWait(20);
  }
  // The row whose first output file is `name`.
  int RowOf(const QString& name) const {
    for (int r = 0; r < Rows(); ++r) {
      if (Cell(r, ui::WbColumn::Files).startsWith(name)) return r;
    }
    return -1;
  }
  // The first file a conversion writes for entry `entry` of conversion
  // order, read from the unsorted table.
  QString FirstFile(std::size_t entry) const {
    // The entry number serves as the row, which holds only while the table is neither filtered nor
    // sorted. A cell may list several files with spaces between them; one that begins
    // "00000010.png " gives 00000010.png.
    const QString cell = Cell(static_cast<int>(entry), ui::WbColumn::Files);
    return cell.section(QLatin1Char(' '), 0, 0);
  }
  void Select(int row) {
    // Takes the focus too, so that key presses sent afterwards act on the table. The row becomes
    // both the current one and the whole selection.
    window->table()->setFocus();
    window->table()->selectionModel()->setCurrentIndex(
        window->table()->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // True for whichever picture is on view. After a change from one picture to another a test must
  // compare the pixels as well, or the old picture would satisfy the wait.
  bool ShowsPicture() const {
    return window->previewKind() == ui::WbPreviewShown::Kind::Picture &&
           !window->pictureView()->picture().isNull();
  }

  static Fixture* fixture;
  std::shared_ptr<ScriptedMessageBoxes> boxes;
  std::shared_ptr<ScriptedFileDialogs> files;
  std::vector<QString> opened;
  // Declared last, so it is also the first member to be destroyed should it still be set.
  std::unique_ptr<WorkbenchWindow> window;
};

Fixture* WorkbenchTest::fixture = nullptr;

TEST_F(WorkbenchTest, TableFillsThenFiltersSortsAndSearches) {
  // Before an archive is opened the title is the plain caption; afterwards the file's name,
  // without its folder, stands in front.
  EXPECT_EQ(window->windowTitle(), U(kWbCaption));
  OpenAll();
  ASSERT_EQ(Rows(), static_cast<int>(kNamed) + 3);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Arch_test.dat - Quillmoor Converter"));
  QHeaderView* header = window->table()->horizontalHeader();
  EXPECT_EQ(window->table()->model()->columnCount(), ui::kWbColumnCount);
  EXPECT_EQ(window->table()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(Cell(0, ui::WbColumn::Index), QStringLiteral("1"));
  EXPECT_EQ(Cell(kCfOpaque, ui::WbColumn::Format), QStringLiteral("CF"));
  EXPECT_EQ(Cell(kMc, ui::WbColumn::Format), QStringLiteral("MC"));
  EXPECT_TRUE(Cell(kCfOpaque, ui::WbColumn::Dimensions).contains(QStringLiteral("40")));
  for (std::size_t entry : {kCfOpaque, kCfAlpha, kMc, kCp, kText}) {
    // The names in the table must be names the conversion really wrote, since later tests use them
    // to find their reference files.
    EXPECT_TRUE(fs::exists(fixture->converted / FirstFile(entry).toStdString()))
        << FirstFile(entry).toStdString();
  }

  // The format filter: CF alone.
  auto* filter = Ctl<QComboBox>(ui::kWbFormatFilter);
  const int cf = filter->findText(QStringLiteral("CF"));
  // findText gives -1 for a missing text, and 0 is the choice that filters nothing, so only a
  // positive index will do.
  ASSERT_GT(cf, 0) << "the first choice is every format";
  filter->setCurrentIndex(cf);
  // Two named CF entries and the three extra ones. The filter may take effect after the event loop
  // has run, hence a wait and not a plain check.
  ASSERT_TRUE(WaitFor([this] { return Rows() == 5; }, 2000)) << Rows();
  for (int r = 0; r < Rows(); ++r) EXPECT_EQ(Cell(r, ui::WbColumn::Format), QStringLiteral("CF"));
  filter->setCurrentIndex(0);
  ASSERT_TRUE(WaitFor([this] { return Rows() == 8; }, 2000));

  // A header click sorts by its column, ascending first; the arrow shows.
  const int sizeColumn = static_cast<int>(ui::WbColumn::Size);
  // Five pixels inside the section's left edge, so that the press lands on the title and not on
  // the border that resizes the columns.
  const QPoint at(header->sectionViewportPosition(sizeColumn) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(header->sortIndicatorSection(), sizeColumn);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  std::vector<long long> sizes;
  // Compared as numbers: as text, "100" would sort before "20".
  for (int r = 0; r < Rows(); ++r) sizes.push_back(Cell(r, ui::WbColumn::Size).toLongLong());
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  sizes.clear();
  for (int r = 0; r < Rows(); ++r) sizes.push_back(Cell(r, ui::WbColumn::Size).toLongLong());
  // Read from the back, a descending list is ascending, and equal sizes may stand side by side.
  EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));

  // The search, forwarded as typed: the text entry's file alone.
  const QString text = FirstFile(kText);
  auto* search = Ctl<QLineEdit>(ui::kWbSearch);
  // Typed key by key, as a user would, so the filter sees each partial name on the way; only the
  // final state is awaited.
  QTest::keyClicks(search, text);
  ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }, 2000)) << Rows();
  EXPECT_TRUE(Cell(0, ui::WbColumn::Files).startsWith(text));
  // One more letter makes a name that no row has, so the table empties.
  QTest::keyClicks(search, QStringLiteral("x"));
  ASSERT_TRUE(WaitFor([this] { return Rows() == 0; }, 2000));
  search->clear();
  // The star on its own matches every row, which brings back all eight.
  QTest::keyClicks(search, QStringLiteral("*"));
  ASSERT_TRUE(WaitFor([this] { return Rows() == 8; }, 2000));
}

TEST_F(WorkbenchTest, PreviewIsTheConvertedPictureAndTheArrowKeysStepFrames) {
  OpenAll();
  // The MC sequence: its first frame, then on to the third, which shows
  // the canvas the earlier frames painted, as the conversion wrote it.
  const std::uint32_t first = FirstFile(kMc).left(8).toUInt(nullptr, 16);
  const auto frame = [first](int k) {
    return fixture->converted /
           QStringLiteral("%1.png")
               .arg(first + static_cast<std::uint32_t>(k), 8, 16, QLatin1Char('0'))
               .toStdString();
  };
  Select(static_cast<int>(kMc));
  ASSERT_TRUE(WaitFor([this] { return ShowsPicture(); }, kLongMs));
  EXPECT_EQ(window->pictureView()->picture(), ConvertedPicture(frame(0)));
  // Each step waits for the exact picture, because the frame before it is already a picture and
  // would end a simpler wait at once.
  for (int k : {1, 2}) {
    QTest::keyClick(window->table(), Qt::Key_Right);
    ASSERT_TRUE(WaitFor(
        [&] {
          return ShowsPicture() && window->pictureView()->picture() == ConvertedPicture(frame(k));
        },
        kLongMs))
        << "frame " << k;
  }
  // Back from the third frame to the second. The canvas must again be what the conversion wrote
  // for that frame, with nothing left over from the later one.
  QTest::keyClick(window->table(), Qt::Key_Left);
  ASSERT_TRUE(WaitFor(
      [&] {
        return ShowsPicture() && window->pictureView()->picture() == ConvertedPicture(frame(1));
      },
      kLongMs));
  // The row stays where it was.
  EXPECT_EQ(window->table()->currentIndex().row(), static_cast<int>(kMc));

  // The transparent picture, and at 1:1 (the check box by the keyboard)
  // every pixel of it on screen over the checkerboard.
  Select(static_cast<int>(kCfAlpha));
  const QImage alpha = ConvertedPicture(fixture->converted / FirstFile(kCfAlpha).toStdString());
  ASSERT_TRUE(WaitFor([&] { return ShowsPicture() && window->pictureView()->picture() == alpha; },
                      kLongMs));
  // Fitting is on from the start, so one press of the space bar turns it off.
  EXPECT_TRUE(window->pictureView()->fit());
  auto* fit = Ctl<QCheckBox>(ui::kWbFit);
  fit->setFocus();
  QTest::keyClick(fit, Qt::Key_Space);
  ASSERT_TRUE(WaitFor([&] { return ShowsPicture() && !window->pictureView()->fit(); }, kLongMs));
  EXPECT_FALSE(fit->isChecked());
  // Where the picture lies inside the view. At 1:1 it has the picture's own size, so picture pixel
  // (x, y) is found at the top left corner plus (x, y).
  const QRect placed = window->pictureView()->PictureRect();
  EXPECT_EQ(placed.size(), alpha.size());
  const QImage shown =
      window->pictureView()->widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int checked = 0;
  for (int y = 0; y < alpha.height(); ++y) {
    for (int x = 0; x < alpha.width(); ++x) {
      const QPoint screen = placed.topLeft() + QPoint(x, y);
      // The squares are counted from the picture's corner, not the view's. Even sums are light:
      // the first square is 0 + 0, and its right-hand neighbour, 1 + 0, is dark.
      const bool light = ((screen.x() - placed.x()) / PictureView::kSquare +
                          (screen.y() - placed.y()) / PictureView::kSquare) %
                             2 ==
                         0;
      const QColor under(light ? PictureView::kLightSquare : PictureView::kDarkSquare);
      // fromRgba keeps the alpha value, which the blend below needs; the constructor used for the
      // screen pixel ignores it.
      const QColor over = QColor::fromRgba(alpha.pixel(x, y));
      const QColor got(shown.pixel(screen));
      // Source-over blending of one channel, rounded to nearest by the 127. With o = 200, u = 100
      // and alpha 51 the sum is 10200 + 20400 + 127 = 30727, and dividing by 255 gives 120.
      const auto mix = [&](int o, int u) {
        return (o * over.alpha() + u * (255 - over.alpha()) + 127) / 255;
      };
      // The tolerance of 1 leaves room for the painter to round differently. Red and blue are the
      // two channels that would change places if the byte order were mixed up.
      EXPECT_NEAR(got.red(), mix(over.red(), under.red()), 1) << x << "," << y;
      EXPECT_NEAR(got.blue(), mix(over.blue(), under.blue()), 1) << x << "," << y;
      ++checked;
    }
  }
  // Shows that the loops covered the whole 16 by 8 picture and did not pass on an empty one.
  EXPECT_EQ(checked, 16 * 8);

  // A text entry reads as text in the monospace view.
  Select(static_cast<int>(kText));
  ASSERT_TRUE(
      WaitFor([this] { return window->previewKind() == ui::WbPreviewShown::Kind::Text; }, kLongMs));
  EXPECT_TRUE(window->textView()->isReadOnly());
  EXPECT_TRUE(window->textView()->toPlainText().startsWith(QStringLiteral("a line of text")));
  // QFontInfo describes the font in actual use, where the widget's QFont only holds what was asked
  // for.
  EXPECT_TRUE(QFontInfo(window->textView()->font()).fixedPitch());
}

TEST_F(WorkbenchTest, ExtractSelectedWritesTheConversionsFilesByteForByte) {
  OpenAll();
  TempDir out;
  // The MC sequence, the CP set and the text entry, chosen with Ctrl.
  window->table()->setFocus();
  Select(static_cast<int>(kMc));
  for (std::size_t entry : {kCp, kText}) {
    // Select without Clear adds to what is chosen, as a click with Ctrl does, so the MC row stays
    // selected.
    window->table()->selectionModel()->select(
        window->table()->model()->index(static_cast<int>(entry), 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The answer has to be queued before the click, because the click is what brings up the folder
  // chooser.
  files->NextFolder(QString::fromStdString(PathToUtf8(out.path())));
  Button(ui::kWbExtractSelected)->click();
  WaitJob();
  const std::set<std::string> written = FilesIn(out.path());
  // Three frames, three pictures, one raw dump; nothing of the entries not
  // chosen.
  EXPECT_EQ(written.size(), 7u);
  EXPECT_TRUE(written.count(FirstFile(kText).toStdString()));
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    // The name must exist in the whole conversion first; only then does comparing the bytes mean
    // anything.
    ASSERT_TRUE(fs::exists(fixture->converted / name));
    EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(fixture->converted / name));
  }
}

TEST_F(WorkbenchTest, AbortStopsAnExtractionAndLeavesOnlyWholeFiles) {
  TempDir big;
  const std::string archive = (big / "Arch_big.dat").string();
  // 605 entries, to keep the job busy long enough for the abort to reach it.
  ASSERT_TRUE(BuildArchive(600).WriteTo(archive));
  TempDir converted;
  ConvertWhole(archive, converted.path());
  OpenAll(archive);
  TempDir out;
  files->NextFolder(QString::fromStdString(PathToUtf8(out.path())));
  Button(ui::kWbExtractShown)->click();
  // The job must be running as soon as the click returns. The test doesn't wait between the two
  // clicks, so the abort comes early in the extraction.
  ASSERT_TRUE(window->controller().JobRunning());
  EXPECT_TRUE(Button(ui::kWbAbort)->isEnabled());
  Button(ui::kWbAbort)->click();
  WaitJob();
  EXPECT_FALSE(Button(ui::kWbAbort)->isEnabled());
  const std::set<std::string> written = FilesIn(out.path());
  // Fewer files than the whole conversion shows that the abort really cut the job short.
  EXPECT_LT(written.size(), FilesIn(converted.path()).size());
  // A file is either complete under its final name or not there: no temporary file may remain
  // after the abort.
  EXPECT_TRUE(test::TempFilesIn(out.path()).empty());
  for (const std::string& name : written) {
    // A run's lock file may lie in the output folder, but it is no converted file and has no
    // counterpart to compare.
    if (test::IsRunLock(name)) continue;
    EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(converted / name)) << name;
  }
}

TEST_F(WorkbenchTest, UnpackThenPackGivesTheCommandLinesArchiveAndReport) {
  OpenAll();
  TempDir work;
  const fs::path folder = work / "edit";
  fs::create_directories(folder);
  files->NextFolder(QString::fromStdString(PathToUtf8(folder)));
  Button(ui::kWbUnpack)->click();
  WaitJob();
  EXPECT_TRUE(fs::exists(folder / "quillmoor-manifest.json"));
  ASSERT_FALSE(opened.empty());
  // After unpacking, the window asks to open the folder it filled.
  EXPECT_EQ(fs::path(opened.back().toStdString()), folder);

  // A redrawn picture of the same size in place of the opaque one.
  const std::string edited = FirstFile(kCfOpaque).toStdString();
  // The new picture overwrites the unpacked file under the same name. It has the 40 by 24 size of
  // the first but another seed, so the pack finds changed pixels and unchanged dimensions.
  ASSERT_TRUE(SeededPicture(40, 24, 99, false).SavePNG(PathToUtf8(folder / edited), 6));

  // The pack dialog, filled by the keyboard and its "..." choosers; then
  // the outcome.
  const fs::path packed = work / "Arch_new.dat";
  files->NextFile(QString::fromStdString(fixture->archive));
  // The save answers are used in the order they are queued: the archive's path for the pack
  // dialog, then the report's path for the outcome dialog.
  files->NextSaveFile(QString::fromStdString(PathToUtf8(packed)));
  const fs::path report = work / "report.json";
  files->NextSaveFile(QString::fromStdString(PathToUtf8(report)));
  bool asked = false;
  std::vector<std::pair<QString, QString>> outcome;
  // Set up before the Pack button is clicked further down, since the dialog's own loop may hold
  // that click until the dialog closes.
  WhenModal<QDialog>([&](QDialog* dialog) {
    // WhenModal accepts any QDialog, so the cast makes sure that it is the pack dialog which
    // opened.
    auto* pack = dynamic_cast<PackDialog*>(dialog);
    ASSERT_NE(pack, nullptr);
    asked = true;
    pack->findChild<QPushButton*>(QStringLiteral("chooseOriginal"))->click();
    pack->folder()->setText(QString::fromStdString(PathToUtf8(folder)));
    pack->findChild<QPushButton*>(QStringLiteral("chooseOutput"))->click();
    EXPECT_EQ(pack->original()->text().toStdString(), fixture->archive);
    EXPECT_EQ(fs::path(pack->output()->text().toStdString()), packed);
    // Started before Return is pressed, as the outcome dialog appears after the pack dialog
    // closes. Of the surrounding variables it uses only `outcome`, which belongs to the test body;
    // the pack dialog may be gone by the time it runs.
    WhenModal<QDialog>([&](QDialog* shown) {
      auto* result = dynamic_cast<PackOutcomeDialog*>(shown);
      ASSERT_NE(result, nullptr);
      QTableWidget* table = result->table();
      for (int r = 0; r < table->rowCount(); ++r) {
        // Copied out as strings, because the table's items go away with the dialog.
        outcome.emplace_back(table->item(r, 0)->text(), table->item(r, 1)->text());
      }
      result->findChild<QPushButton*>(QStringLiteral("saveReport"))->click();
      result->findChild<QPushButton*>(QStringLiteral("openFolder"))->click();
      QTest::keyClick(result->findChild<QPushButton*>(QStringLiteral("closeOutcome")),
                      Qt::Key_Return);
    });
    QTest::keyClick(pack->output(), Qt::Key_Return);  // OK, the default button
  });
  Button(ui::kWbPack)->click();
  // The rows are collected inside the outcome dialog, so a non-empty list proves that it opened
  // and was read; the job is awaited after that.
  ASSERT_TRUE(WaitFor([&] { return !outcome.empty(); }, kLongMs));
  WaitJob();
  EXPECT_TRUE(asked);
  const QString replaced = QString::fromUtf8(Translate(kWbTxtOutcomeReplaced));
  // The edited file must be listed as replaced, with the kind in the first column and the file's
  // name in the second.
  EXPECT_NE(std::find(outcome.begin(), outcome.end(),
                      std::make_pair(replaced, QString::fromStdString(edited))),
            outcome.end());
  ASSERT_TRUE(fs::exists(packed));
  EXPECT_TRUE(fs::exists(report));
  // The outcome dialog's folder button asks for the folder that holds the new archive.
  EXPECT_EQ(fs::path(opened.back().toStdString()), work.path());

  // The command line's pack of the same folder into the same name, with its
  // JSON report: the same archive and the same report.
  const fs::path windowPacked = work / "Arch_window.dat";
  // Moves the window's archive aside so that the command line can write to the very same path, and
  // both results are there to compare.
  fs::rename(packed, windowPacked);
  const fs::path cliReport = work / "cli-report.json";
  const test::ProcessRun run =
      test::RunProcess(test::CliProgram(), {"pack", fixture->archive, PathToUtf8(folder), "-o",
                                            PathToUtf8(packed), "--report", PathToUtf8(cliReport)});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFileBytes(windowPacked), ReadFileBytes(packed));
  EXPECT_EQ(ReadFileBytes(report), ReadFileBytes(cliReport));
}

TEST_F(WorkbenchTest, AVoiceClipPlaysFromACopyOfItsBytes) {
  TempDir dir;
  VoiceArchiveBuilder builder;
  builder.AddClip({'O', 'g', 'g', 'S', 1, 2, 3, 4});
  // The first bytes decide the extension: this clip, which begins with RIFF, is listed as a .wav
  // file.
  builder.AddClip({'R', 'I', 'F', 'F', 9, 8, 7});
  const std::string archive = (dir / "Voice_test.dat").string();
  ASSERT_TRUE(builder.Build().WriteTo(archive));
  OpenAll(archive);
  ASSERT_EQ(Rows(), 2);
  // With no clip selected there is nothing to play.
  EXPECT_FALSE(Button(ui::kWbPlay)->isEnabled());
  Select(1);
  ASSERT_TRUE(
      WaitFor([this] { return window->previewKind() == ui::WbPreviewShown::Kind::Clip; }, kLongMs));
  // A wait of its own, as the button may become usable later than the preview changes to a clip.
  ASSERT_TRUE(WaitFor([this] { return Button(ui::kWbPlay)->isEnabled(); }, kLongMs));
  EXPECT_TRUE(Cell(1, ui::WbColumn::Files).endsWith(QStringLiteral(".wav")));
  Button(ui::kWbPlay)->click();
  ASSERT_EQ(opened.size(), 1u);
  // The opened file holds the clip's seven bytes and nothing more, so no header or padding from
  // the archive went into the copy.
  EXPECT_EQ(ReadFileBytes(fs::path(opened[0].toStdString())),
            (std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 9, 8, 7}));
  EXPECT_TRUE(boxes->shown().empty());
}

TEST_F(WorkbenchTest, KeyboardAloneReachesEveryControlAndDrivesTheTable) {
  OpenAll();
  // Without an active window no widget has the focus, and the Tab presses below would have no
  // target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Tab goes through the usable controls in the order of their ids.
  Button(ui::kWbOpen)->setFocus();
  std::vector<int> order;
  // The bound ends the walk if the focus never comes back to the first control.
  for (int step = 0; step < 40; ++step) {
    const int id = [this] {
      for (int id = ui::kWbOpen; id <= ui::kWbClose; ++id) {
        QWidget* widget = window->Control(id);
        QWidget* focus = QApplication::focusWidget();
        // The focus may sit on a child inside a control, so a control also counts when it contains
        // the focused widget. Zero means that none of them does.
        if (widget == focus || widget->isAncestorOf(focus)) return id;
      }
      return 0;
    }();
    if (!order.empty() && id == order.front()) break;
    order.push_back(id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  // Sorted order still allows the same id twice in a row, as when one control holds two tab stops.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << order.size();
  for (int id : {ui::kWbOpen, ui::kWbFormatFilter, ui::kWbSearch, ui::kWbTable, ui::kWbFit,
                 ui::kWbOutputFormat, ui::kWbLevel, ui::kWbExtractShown, ui::kWbClose}) {
    EXPECT_NE(std::find(order.begin(), order.end(), id), order.end()) << id;
  }
  // These only display something, so Tab must pass them by.
  for (int id : {ui::kWbArchive, ui::kWbPreviewCaption, ui::kWbProgress, ui::kWbStatus}) {
    EXPECT_EQ(std::find(order.begin(), order.end(), id), order.end()) << id;
  }

  // Down moves the current row and the preview follows it.
  window->table()->setFocus();
  // Home goes to row 0 and Down to row 1, which is the transparent CF picture in the unsorted
  // table.
  QTest::keyClick(window->table(), Qt::Key_Home);
  QTest::keyClick(window->table(), Qt::Key_Down);
  EXPECT_EQ(window->table()->currentIndex().row(), 1);
  const QImage second = ConvertedPicture(fixture->converted / FirstFile(kCfAlpha).toStdString());
  ASSERT_TRUE(WaitFor([&] { return ShowsPicture() && window->pictureView()->picture() == second; },
                      kLongMs));
  // Shift+Down extends the selection.
  QTest::keyClick(window->table(), Qt::Key_Down, Qt::ShiftModifier);
  // Rows 1 and 2: the row that was current and the one Shift+Down added.
  EXPECT_EQ(window->table()->selectionModel()->selectedRows().size(), 2);

  // The level spin box by its arrow keys, a button by Enter and by Space.
  auto* level = Ctl<QSpinBox>(ui::kWbLevel);
  level->setFocus();
  const int before = level->value();
  QTest::keyClick(level, Qt::Key_Down);
  // The starting level has to lie above the minimum, or the key would change nothing.
  EXPECT_EQ(level->value(), before - 1);
  Button(ui::kWbExtractSelected)->setFocus();
  QTest::keyClick(Button(ui::kWbExtractSelected), Qt::Key_Return);
  // No folder has been queued here; the test only counts how often the chooser was asked for, once
  // for each key press.
  EXPECT_TRUE(WaitFor([this] { return files->folderCalls == 1; }, 2000));
  QTest::keyClick(Button(ui::kWbExtractSelected), Qt::Key_Space);
  EXPECT_TRUE(WaitFor([this] { return files->folderCalls == 2; }, 2000));
  WaitJob();

  // Escape closes the window.
  bool closed = false;
  window->onClosed = [&closed] { closed = true; };
  QTest::keyClick(window->table(), Qt::Key_Escape);
  // The callback must have run and the window must be hidden; both may need a turn of the event
  // loop.
  EXPECT_TRUE(WaitFor([&] { return closed && !window->isVisible(); }, 2000));
}

TEST(WorkbenchButtonTest, TheConverterDialogsButtonOpensTheWorkbenchOnTheSource) {
  TempDir dir;
  const std::string archive = (dir / "Arch_button.dat").string();
  ASSERT_TRUE(BuildArchive(0).WriteTo(archive));
  auto dlg = std::make_unique<CConverterDlg>(DialogServices{
      std::make_shared<ScriptedMessageBoxes>(), std::make_shared<ScriptedFileDialogs>()});
  dlg->Create();
  dlg->show();
  dlg->findChild<QLineEdit*>(QStringLiteral("ctl1000"))->setText(QString::fromStdString(archive));
  // The dialog's controls carry the object name "ctl" followed by their id.
  auto* button = dlg->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(ui::kIdWorkbench));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), U(kTxtWorkbenchButton));
  button->click();
  WorkbenchWindow* workbench = dlg->workbench();
  ASSERT_NE(workbench, nullptr);
  EXPECT_TRUE(workbench->isVisible());
  EXPECT_TRUE(workbench->isWindow());
  // The workbench took its archive from the dialog's source field: nothing in this test passes the
  // path to it directly.
  ASSERT_TRUE(WaitFor([&] { return workbench->controller().AllRowsRead(); }, kLongMs));
  EXPECT_EQ(workbench->table()->model()->rowCount(), static_cast<int>(kNamed));
  // A second press raises the same window.
  button->click();
  EXPECT_EQ(dlg->workbench(), workbench);
  // Closed, it goes; the button opens a new one.
  workbench->close();
  // The dialog forgets the window some time after close() returns, so this waits for the pointer
  // to be cleared.
  ASSERT_TRUE(WaitFor([&] { return dlg->workbench() == nullptr; }, 2000));
  button->click();
  EXPECT_NE(dlg->workbench(), nullptr);
  // Destroys the dialog while its second workbench is still open, which must work as well.
  dlg.reset();
}

// In English every caption the window and its dialogs show is the
// catalogue's.
TEST(WorkbenchEnglishTest, EveryCaptionOfTheWindowAndItsDialogsIsEnglish) {
  SetLanguage(kEnglish);
  {
    // The inner block destroys the window and both dialogs before the language is set back at the
    // end.
    WorkbenchWindow window;
    window.Start({});
    const std::pair<int, const char*> captions[] = {
        {ui::kWbOpen, kWbTxtOpen},
        {ui::kWbPreviousPicture, kWbTxtPrevious},
        {ui::kWbNextPicture, kWbTxtNext},
        {ui::kWbFit, kWbTxtFit},
        {ui::kWbPlay, kWbTxtPlay},
        {ui::kWbExtractSelected, kWbTxtExtractSelected},
        {ui::kWbExtractShown, kWbTxtExtractShown},
        {ui::kWbUnpack, kWbTxtUnpack},
        {ui::kWbPack, kWbTxtPack},
        {ui::kWbAbort, kWbTxtAbort},
        {ui::kWbClose, kWbTxtClose},
    };
    for (const auto& [id, text] : captions) {
      // The common button class covers the check box as well as the push buttons.
      const auto* button = qobject_cast<QAbstractButton*>(window.Control(id));
      ASSERT_NE(button, nullptr) << id;
      EXPECT_EQ(button->text(), U(Translate(text, kEnglish))) << id;
      // A text without a translation could come back unchanged and pass the check above; differing
      // from the source text rules that out.
      EXPECT_NE(button->text(), U(text)) << id;
    }
    EXPECT_EQ(window.windowTitle(), U(Translate(kWbCaption, kEnglish)));
    QStringList labels;
    // These labels are looked up by their text among all labels of the window, so their position
    // and order don't matter.
    for (const QLabel* label : window.findChildren<QLabel*>()) labels.push_back(label->text());
    for (const char* text : {kWbTxtFormatLabel, kWbTxtSearchLabel, kWbTxtOutputLabel,
                             kWbTxtLevelLabel, kWbTxtNoArchive}) {
      EXPECT_TRUE(labels.contains(U(Translate(text, kEnglish)))) << text;
    }
    const QAbstractItemModel* model = window.table()->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), U(Translate(kWbColIndex, kEnglish)));

    ui::WbPackRequest request;
    // Stands in for the window the pack dialog would ask for its choosers. The dialogs are built
    // but not run, as only their captions are read.
    ui::test::RecordingWorkbench choosers;
    PackDialog pack(request, choosers, nullptr);
    EXPECT_EQ(pack.windowTitle(), U(Translate(kWbTxtPackTitle, kEnglish)));
    EXPECT_EQ(pack.allowResize()->text(), U(Translate(kWbTxtPackAllowResize, kEnglish)));
    EXPECT_EQ(pack.skipRefused()->text(), U(Translate(kWbTxtPackSkipRefused, kEnglish)));
    ui::WbPackOutcome outcome;
    // One row is enough to make the outcome table show a translated kind in its first cell.
    outcome.rows.push_back({ui::WbOutcomeRow::Kind::Moved, "00000010", "00000020"});
    PackOutcomeDialog shown(outcome, window.controller(), nullptr);
    EXPECT_EQ(shown.table()->item(0, 0)->text(), U(Translate(kWbTxtOutcomeMoved, kEnglish)));
    EXPECT_EQ(shown.table()->horizontalHeaderItem(2)->text(),
              U(Translate(kWbTxtOutcomeDetail, kEnglish)));
    EXPECT_EQ(shown.findChild<QPushButton*>(QStringLiteral("saveReport"))->text(),
              U(Translate(kWbTxtSaveReport, kEnglish)));
  }
  SetLanguage(kSourceTexts);
}

// In either language every cell of the table but the last column's, and
// every title beside its sort mark, fits its column: the longest kind's
// name (a pixel block) and storage word are not cut short.
TEST(WorkbenchColumnsTest, EveryCellAndTitleFitsItsColumnInBothLanguages) {
  TempDir dir;
  const std::string archive = (dir / "Arch_kinds.dat").string();
  const std::array<std::uint8_t, 3> colours[] = {{0, 0, 255}, {0, 255, 0}};
  const std::string text = "a line of text\n";
  ImageArchiveBuilder builder;
  // Eight pixel indices for the 4 by 2 block, all 0 or 1, followed by a palette of two colours and
  // a compressed text.
  builder.AddGroup({ImageEntrySpec::Stored(MakePixelBlock(4, 2, {{0, 1, 0, 1, 1, 0, 1, 0}})),
                    ImageEntrySpec::Stored(MakePalette(colours)),
                    ImageEntrySpec::Compressed({text.begin(), text.end()})});
  ASSERT_TRUE(builder.Build().WriteTo(archive));
  for (const Language language : {kEnglish, kSourceTexts}) {
    SCOPED_TRACE(language == kEnglish ? "en" : "ja");
    SetLanguage(language);
    // A new window for each language, made after the language is set, so that its titles and
    // column widths belong to that language.
    WorkbenchWindow window;
    window.show();
    window.Start(archive);
    ASSERT_TRUE(WaitFor([&] { return window.controller().AllRowsRead(); }, kLongMs));
    const QTableView* table = window.table();
    const QHeaderView* header = table->horizontalHeader();
    const QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 3);
    // The sort mark's width comes from the style in use. It is added to every title, since a click
    // can sort by that column.
    const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    // Stops one short of the count, which leaves out the last column.
    for (int c = 0; c + 1 < ui::kWbColumnCount; ++c) {
      const QString title = model->headerData(c, Qt::Horizontal).toString();
      EXPECT_LE(header->fontMetrics().horizontalAdvance(title) + mark, header->sectionSize(c))
          << title.toStdString();
      for (int r = 0; r < model->rowCount(); ++r) {
        const QString cell = model->data(model->index(r, c)).toString();
        // The cell's text needs six pixels beside its own width: a text of 50 pixels asks for a
        // column of at least 56.
        EXPECT_LE(table->fontMetrics().horizontalAdvance(cell) + 6, header->sectionSize(c))
            << cell.toStdString();
      }
    }
  }
  SetLanguage(kSourceTexts);
}

// quillmoor-converter --browse opens the workbench alone; its scripted
// session (the screenshot tool's) previews a picture, pictures the window
// and closes it, which ends the program.
TEST(WorkbenchProgramTest, BrowseOpensTheWorkbenchAloneAndEndsWithIt) {
  TempDir dir;
  const std::string archive = (dir / "Arch_program.dat").string();
  ASSERT_TRUE(BuildArchive(0).WriteTo(archive));
  test::ProcessOptions options;
  // Ends a session that doesn't close by itself, so the test fails instead of hanging.
  options.deadline = std::chrono::seconds(60);
  // The offscreen platform draws into memory, so the program needs no display.
  options.environment = {"QT_QPA_PLATFORM=offscreen"};
  const test::ProcessRun run = test::RunProcess(
      QM_WINDOW_PATH,
      {"--browse", "--demo-script", archive, PathToUtf8(dir / "unused"), PathToUtf8(dir.path())},
      options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // A missing or unreadable picture loads as a null image of width 0, which the size checks then
  // report.
  const QImage shot(QString::fromStdString(PathToUtf8(dir / "workbench.png")));
  EXPECT_GE(shot.width(), 640);
  EXPECT_GE(shot.height(), 400);
  EXPECT_NE(run.out.find("saved"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qm
