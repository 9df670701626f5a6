#include "app/demo_script.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

namespace qm {

namespace {

struct DemoRun {
  CConverterDlg* dialog;
  DemoScript demo;
  DemoServices services;
  std::function<void(bool)> done;
  bool ok = true;
  int waitedMs = 0;

  void Shot(const char* name) {
    const QString path = QDir(demo.shotDir).filePath(QString::fromUtf8(name));
    const bool saved = dialog->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    std::fflush(stdout);
    ok = ok && saved;
  }
};

void After(int ms, std::shared_ptr<DemoRun> run, void (*step)(std::shared_ptr<DemoRun>)) {
  QTimer::singleShot(ms, run->dialog, [run, step] { step(run); });
}

void Finish(std::shared_ptr<DemoRun> run) {
  run->Shot("4-finished.png");
  for (const auto& box : run->services.boxes->shown()) {
    std::printf("message box: %s\n", qPrintable(box.text));
  }
  run->services.boxes->Answer(BoxAnswer::Yes);
  run->done(run->ok);
  run->dialog->OnCancel();
}

void WaitForEnd(std::shared_ptr<DemoRun> run) {
  if (run->dialog->state() == ui::Idle || run->waitedMs > 60000) {
    Finish(run);
    return;
  }
  run->waitedMs += 100;
  After(100, run, WaitForEnd);
}

void Resumed(std::shared_ptr<DemoRun> run) {
  run->Shot("3-running.png");
  After(100, run, WaitForEnd);
}

void Paused(std::shared_ptr<DemoRun> run) {
  run->Shot("2-paused.png");
  run->dialog->controller().OnPause();
  After(50, run, Resumed);
}

void Filled(std::shared_ptr<DemoRun> run) {
  run->Shot("1-idle.png");
  // Held at once, so that even a small archive shows the paused look after
  // the first tick has refreshed the counter.
  run->dialog->controller().OnConvert();
  run->dialog->controller().OnPause();
  After(700, run, Paused);
}

void Begin(std::shared_ptr<DemoRun> run) {
  run->dialog->controller().OnBrowseSource();
  run->dialog->controller().OnBrowseFolder();
  After(200, run, Filled);
}

}  // namespace

DemoServices MakeDemoServices(const DemoScript& demo) {
  DemoServices services;
  services.files->NextFile(demo.source);
  services.files->NextFolder(demo.destination);
  return services;
}

void StartDemo(CConverterDlg& dialog, const DemoScript& demo, DemoServices services,
               std::function<void(bool)> done) {
  auto run =
      std::make_shared<DemoRun>(DemoRun{&dialog, demo, std::move(services), std::move(done)});
  After(300, run, Begin);
}

}  // namespace qm
