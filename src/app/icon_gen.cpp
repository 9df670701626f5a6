// Writes the application icon as PNG files for installation:
//   quillmoor-icon-gen OUTDIR  ->  OUTDIR/<n>x<n>/quillmoor-converter.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "app/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (const int size : qm::kIconSizes) {
    const QString dir = QStringLiteral("%1/%2x%2").arg(root).arg(size);
    if (!QDir().mkpath(dir)) return 1;
    if (!qm::DrawAppIcon(size).save(dir + QStringLiteral("/quillmoor-converter.png"), "PNG")) {
      return 1;
    }
  }
  return 0;
}
