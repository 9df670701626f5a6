// quillmoor-converter: the window. Its command line is the window's own
// (ui/window_args.h): an archive to show as the source, --browse ARCHIVE for
// the workbench alone, --help, --version; the hidden --demo-script SOURCE
// FOLDER SHOTDIR runs a scripted session that saves pictures of the window,
// with --browse of the workbench on SOURCE (tools/screenshot.sh).
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter_app.h"
#include "app/converter_dlg.h"
#include "app/demo_script.h"
#include "app/toolkit_translations.h"
#include "app/workbench_window.h"
#include "base/allocator_tuning.h"
#include "base/language.h"
#include "ui/window_args.h"

namespace {

qm::CConverterApp theApp;

// Writes all of `text`; false when the stream refused it.
bool Put(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

// The toolkit's own options are single-dash words (-style, -platform); a
// command line without one is refused before the toolkit starts.
bool MayBeToolkitOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") return false;
    if (word.size() > 2 && word[0] == '-' && word[1] != '-') return true;
  }
  return false;
}

// --browse: the workbench alone, until it closes. With the scripted
// session, on its archive, saving SHOTDIR/workbench.png.
int RunWorkbench(const qm::ui::WindowArgs& args) {
  qm::InstallToolkitTranslations();
  auto window = std::make_unique<qm::WorkbenchWindow>();
  window->onClosed = [] { QCoreApplication::quit(); };
  window->show();
  window->Start(args.demo ? args.demo->source : args.source);
  bool saved = true;
  if (args.demo) {
    const QString shot =
        QDir(QString::fromStdString(args.demo->shotDir)).filePath(QStringLiteral("workbench.png"));
    qm::StartWorkbenchDemo(*window, shot, [&saved](bool ok) { saved = ok; });
  }
  QApplication::exec();
  // Its threads are stopped and joined before the toolkit goes.
  window.reset();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before the toolkit starts, so they
  // work without a display.
  const qm::ui::WindowArgs early =
      qm::ui::ParseWindowArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (early.action == qm::ui::WindowArgs::Action::Answer) return Put(stdout, early.text) ? 0 : 1;
  if (early.action == qm::ui::WindowArgs::Action::Refuse && !MayBeToolkitOption(argc, argv)) {
    Put(stderr, early.text);
    return qm::ui::kWindowExitUsage;
  }

  // Chosen again below when the toolkit's options hid a --lang.
  qm::SetLanguage(qm::ChooseLanguage(early.language));
  qm::TuneAllocatorForLargeBuffers();
  // The desktop entry's name, so that a Wayland desktop shows the entry's
  // name and icon for the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmoor.Converter"));
  QApplication application(argc, argv);
  // Read again without the toolkit's own options (-platform, -style, ...),
  // which the application object has taken out.
  std::vector<std::string> words;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) words.push_back(args[i].toStdString());
  const qm::ui::WindowArgs parsed = qm::ui::ParseWindowArgs(words);
  if (parsed.action == qm::ui::WindowArgs::Action::Refuse) {
    Put(stderr, parsed.text);
    return qm::ui::kWindowExitUsage;
  }
  qm::SetLanguage(qm::ChooseLanguage(parsed.language));
  if (parsed.browse) return RunWorkbench(parsed);
  if (parsed.demo) {
    theApp.SetDemo({QString::fromStdString(parsed.demo->source),
                    QString::fromStdString(parsed.demo->destination),
                    QString::fromStdString(parsed.demo->shotDir)});
  }
  theApp.SetSource(parsed.source);
  theApp.InitInstance();
  const int status = parsed.demo && !theApp.demoSucceeded() ? 1 : 0;
  if (qm::ui::DialogController::LiveWorkers() > 0) {
    // A conversion thread that outlived its window still uses process-wide
    // decoder state; end the process without running static destructors
    // under it.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
