#include "app/demo_script.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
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

  // The window, and the open message box where it stands over it.
  void Shot(const char* name, QWidget* box = nullptr) {
    const QPixmap window = dialog->grab();
    QPixmap picture = window;
    if (box) {
      const QRect all = dialog->geometry().united(box->geometry());
      picture = QPixmap(all.size());
      picture.fill(dialog->palette().color(QPalette::Dark));
      QPainter painter(&picture);
      painter.drawPixmap(dialog->geometry().topLeft() - all.topLeft(), window);
      painter.drawPixmap(box->geometry().topLeft() - all.topLeft(), box->grab());
    }
    const QString path = QDir(demo.shotDir).filePath(QString::fromUtf8(name));
    const bool saved = picture.save(path, "PNG");
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    std::fflush(stdout);
    ok = ok && saved;
  }

  // A key pressed and let go on the control with the focus, as the keyboard
  // gives it; false when no control has it.
  bool Key(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
      std::printf("FAILED no control has the focus for key %d\n", key);
      ok = false;
      return false;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
    return true;
  }
};

using Step = void (*)(const std::shared_ptr<DemoRun>&);

void After(int ms, const std::shared_ptr<DemoRun>& run, Step step) {
  QTimer::singleShot(ms, run->dialog, [run, step] { step(run); });
}

QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Polls every 50 ms until `ready`, then runs `step`; gives up after a
// minute.
void When(const std::shared_ptr<DemoRun>& run, bool (*ready)(const std::shared_ptr<DemoRun>&),
          Step step) {
  if (ready(run)) {
    run->waitedMs = 0;
    After(300, run, step);
    return;
  }
  if ((run->waitedMs += 50) > 60000) {
    std::printf("FAILED the scripted session stalled\n");
    run->done(false);
    static_cast<DialogBase&>(*run->dialog).EndDialog(QDialog::Rejected);
    return;
  }
  QTimer::singleShot(50, run->dialog, [run, ready, step] { When(run, ready, step); });
}

void ExitQuestion(const std::shared_ptr<DemoRun>& run) {
  run->Shot("6-exit-question.png", OpenBox());
  run->Key(Qt::Key_Return);  // Yes, the default
  run->done(run->ok);
}

void Finished(const std::shared_ptr<DemoRun>& run) {
  run->Shot("5-finished.png");
  // The question's own loop runs inside the key's handling: the watch for
  // it starts first.
  After(0, run, [](const std::shared_ptr<DemoRun>& r) {
    When(
        r, [](const std::shared_ptr<DemoRun>&) { return OpenBox() != nullptr; }, ExitQuestion);
  });
  run->Key(Qt::Key_Escape);
}

void Result(const std::shared_ptr<DemoRun>& run) {
  run->Shot("4-result.png", OpenBox());
  run->Key(Qt::Key_Return);
  When(
      run,
      [](const std::shared_ptr<DemoRun>& r) {
        return !OpenBox() && r->dialog->state() == ui::Idle;
      },
      Finished);
}

void Paused(const std::shared_ptr<DemoRun>& run) {
  run->Shot("3-paused.png");
  run->Key(Qt::Key_Return);  // Resume
  When(
      run, [](const std::shared_ptr<DemoRun>&) { return OpenBox() != nullptr; }, Result);
}

void Running(const std::shared_ptr<DemoRun>& run) {
  run->Shot("2-running.png");
  run->Key(Qt::Key_Return);  // the focus moved on to Pause
  After(700, run, Paused);
}

void Begin(const std::shared_ptr<DemoRun>& run) {
  auto* source = run->dialog->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(ui::kIdSource));
  auto* destination =
      run->dialog->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(ui::kIdDestination));
  source->setText(run->demo.source);
  destination->setText(run->demo.destination);
  destination->setFocus(Qt::TabFocusReason);
  run->Shot("1-idle.png");
  // Held from the start, so that even a small archive shows the running
  // and paused looks; resuming lets it go.
  run->dialog->controller().pauseGate().Hold();
  run->Key(Qt::Key_Return);  // Convert, the default button
  After(700, run, Running);
}

}  // namespace

DemoServices MakeDemoServices(const DemoScript&) { return DemoServices{}; }

void StartDemo(CConverterDlg& dialog, const DemoScript& demo, DemoServices services,
               std::function<void(bool)> done) {
  auto run =
      std::make_shared<DemoRun>(DemoRun{&dialog, demo, std::move(services), std::move(done)});
  After(300, run, Begin);
}

namespace {

struct WorkbenchRun {
  WorkbenchWindow* window;
  QString shot;
  std::function<void(bool)> done;
  int row = -1;
  int waitedMs = 0;
};

void Finish(const std::shared_ptr<WorkbenchRun>& run, bool ok) {
  run->done(ok);
  run->window->controller().OnClose();
}

// Polls every 50 ms: the rows, then each row's preview in turn.
void WorkbenchStep(const std::shared_ptr<WorkbenchRun>& run) {
  using Kind = ui::WbPreviewShown::Kind;
  WorkbenchWindow& window = *run->window;
  if ((run->waitedMs += 50) > 60000) {
    std::printf("FAILED the scripted workbench session stalled\n");
    Finish(run, false);
    return;
  }
  const auto next = [run] { QTimer::singleShot(50, run->window, [run] { WorkbenchStep(run); }); };
  if (!window.controller().AllRowsRead()) return next();
  const Kind shown = window.previewKind();
  if (run->row >= 0 && shown == Kind::Busy) return next();
  if (run->row >= 0 && shown == Kind::Picture) {
    // Let the pane settle at its size, then take the picture.
    QTimer::singleShot(300, run->window, [run] {
      const bool saved = run->window->grab().save(run->shot, "PNG");
      std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(run->shot));
      std::fflush(stdout);
      Finish(run, saved);
    });
    return;
  }
  QTableView* table = window.table();
  if (++run->row >= table->model()->rowCount()) {
    std::printf("FAILED no entry of the archive previews as a picture\n");
    Finish(run, false);
    return;
  }
  table->setFocus(Qt::OtherFocusReason);
  table->selectionModel()->setCurrentIndex(
      table->model()->index(run->row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  next();
}

}  // namespace

void StartWorkbenchDemo(WorkbenchWindow& window, const QString& shot,
                        std::function<void(bool)> done) {
  auto run = std::make_shared<WorkbenchRun>(WorkbenchRun{&window, shot, std::move(done)});
  QTimer::singleShot(300, &window, [run] { WorkbenchStep(run); });
}

}  // namespace qm
