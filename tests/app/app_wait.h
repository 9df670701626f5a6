// Helpers of the window tests: UTF-8 texts as the toolkit's strings, and
// waiting for a condition while the toolkit's events run.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <functional>

namespace qm::test {

inline QString U(const char* text) { return QString::fromUtf8(text); }

// Whether `done` became true within `timeoutMs`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace qm::test
