// quillmoor-converter: the window. It takes no arguments; the hidden
// option --demo-script SOURCE FOLDER SHOTDIR runs a scripted session that
// saves pictures of the window (tools/screenshot.sh).
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "app/converter_app.h"
#include "app/converter_dlg.h"
#include "base/allocator_tuning.h"

namespace {

qm::CConverterApp theApp;

}  // namespace

int main(int argc, char** argv) {
  qm::TuneAllocatorForLargeBuffers();
  // The desktop entry's name, so that a Wayland desktop shows the entry's
  // name and icon for the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmoor.Converter"));
  QApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const qsizetype demoAt = args.indexOf(QStringLiteral("--demo-script"));
  const bool demo = demoAt >= 0;
  if (demo) {
    if (args.size() < demoAt + 4) {
      std::fprintf(stderr, "--demo-script SOURCE FOLDER SHOTDIR\n");
      return 2;
    }
    theApp.SetDemo({args[demoAt + 1], args[demoAt + 2], args[demoAt + 3]});
  }
  theApp.InitInstance();
  const int status = demo && !theApp.demoSucceeded() ? 1 : 0;
  if (qm::ui::DialogController::LiveWorkers() > 0) {
    // A conversion thread that outlived its window still uses process-wide
    // decoder state; end the process without running static destructors
    // under it.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
