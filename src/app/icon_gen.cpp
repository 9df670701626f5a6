// Writes the application icon, drawn by the code the window uses:
//   quillmoor-icon-gen OUTDIR      ->  OUTDIR/<n>x<n>/quillmoor-converter.png
//   quillmoor-icon-gen --ico FILE  ->  one icon file with every size, for
//                                      the Windows program's resources
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/app_icon.h"

namespace {

void Put16(QByteArray& out, std::uint16_t value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>(value >> 8));
}
void Put32(QByteArray& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// One icon image: a 40-byte bitmap header of twice the height (colour and
// mask), 32-bit rows bottom-up, then the 1-bit mask rows (set where the
// picture is transparent), each row padded to 4 bytes.
QByteArray IconImage(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const int size = image.width();
  const int maskRow = ((size + 31) / 32) * 4;
  QByteArray out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(size));
  Put32(out, static_cast<std::uint32_t>(size * 2));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(size * size * 4 + maskRow * size));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < size; ++x) Put32(out, row[x]);  // blue, green, red, alpha
  }
  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    QByteArray bits(maskRow, '\0');
    for (int x = 0; x < size; ++x) {
      if ((row[x] >> 24) == 0) bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
    }
    out.append(bits);
  }
  return out;
}

bool WriteIco(const QString& path) {
  // Largest first, as resource compilers list them.
  const int sizes[] = {48, 32, 16};
  QByteArray head;
  QByteArray body;
  Put16(head, 0);
  Put16(head, 1);  // an icon
  Put16(head, static_cast<std::uint16_t>(std::size(sizes)));
  const std::uint32_t dataStart = 6 + 16 * static_cast<std::uint32_t>(std::size(sizes));
  for (const int size : sizes) {
    const QByteArray image = IconImage(qm::DrawAppIcon(size));
    head.append(static_cast<char>(size));
    head.append(static_cast<char>(size));
    head.append('\0');  // no palette
    head.append('\0');
    Put16(head, 1);   // planes
    Put16(head, 32);  // bits per pixel
    Put32(head, static_cast<std::uint32_t>(image.size()));
    Put32(head, dataStart + static_cast<std::uint32_t>(body.size()));
    body.append(image);
  }
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(head + body) == head.size() + body.size();
}

}  // namespace

int main(int argc, char** argv) {
  const bool ico = argc == 3 && std::strcmp(argv[1], "--ico") == 0;
  if (argc != 2 && !ico) {
    std::fprintf(stderr, "usage: %s OUTDIR | --ico FILE\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (ico) return WriteIco(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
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
