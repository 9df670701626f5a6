#!/usr/bin/env bash
# Proves the toolchain and the wine prefix apart from the project's own code
# (make win-test runs it after the real tests; its font tests check the
# prefix's Japanese face settings, which nothing else does): a
# throw-away program (zlib, libpng, GoogleTest, std::thread, GDI fonts) is
# written to a temporary directory, built with the mingw toolchain, checked
# to need no DLL beyond the system's, and - with "test" - run by ctest under
# wine.
#   tools/win/check-toolchain.sh build|test
set -euo pipefail

mode="${1:-test}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
jobs="${JOBS:-$(nproc)}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"

cat >"$work/src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.22)
project(WinToolchainCheck LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra -Wpedantic -Werror)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(toolchain_check check.cpp)
target_link_libraries(toolchain_check PRIVATE PNG::PNG ZLIB::ZLIB Threads::Threads
                      GTest::gtest_main gdi32)
enable_testing()
gtest_discover_tests(toolchain_check DISCOVERY_TIMEOUT 120)
EOF

cat >"$work/src/check.cpp" <<'EOF'
#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

TEST(Toolchain, ZlibRoundTrip) {
  std::string text(1000, 'q');
  uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size,
                     reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size())),
            Z_OK);
  EXPECT_LT(packed_size, text.size() / 10);
  std::string back(text.size(), '\0');
  uLongf back_size = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size),
            Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Toolchain, PngWrittenAndReadBack) {
  const auto file = std::filesystem::temp_directory_path() / "qm_toolchain_check.png";
  constexpr unsigned kW = 5, kH = 3;
  std::vector<std::uint8_t> pixels(kW * kH * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);

  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = kW;
  out.height = kH;
  out.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&out, file.string().c_str(), 0, pixels.data(), 0, nullptr))
      << out.message;

  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&in, file.string().c_str())) << in.message;
  EXPECT_EQ(in.width, kW);
  EXPECT_EQ(in.height, kH);
  in.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(in));
  ASSERT_TRUE(png_image_finish_read(&in, nullptr, back.data(), 0, nullptr)) << in.message;
  EXPECT_EQ(back, pixels);
  std::filesystem::remove(file);
}

TEST(Toolchain, StdThreadRuns) {
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  for (int i = 1; i <= 4; ++i) threads.emplace_back([&sum, i] { sum += i; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(sum.load(), 10);
}

namespace {
// Renders one character in the given face into a small bitmap; a face without
// the glyph draws the same box for every character.
std::vector<std::uint32_t> Render(const wchar_t* face, wchar_t ch) {
  constexpr int kSize = 32;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old_bmp = SelectObject(dc, bmp);
  HFONT font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                           NONANTIALIASED_QUALITY, 0, face);
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT all{0, 0, kSize, kSize};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 2, 2, &ch, 1);
  GdiFlush();
  std::vector<std::uint32_t> out(static_cast<const std::uint32_t*>(bits),
                                 static_cast<const std::uint32_t*>(bits) + kSize * kSize);
  SelectObject(dc, old_font);
  SelectObject(dc, old_bmp);
  DeleteObject(font);
  DeleteObject(bmp);
  DeleteDC(dc);
  return out;
}

std::size_t Inked(const std::vector<std::uint32_t>& pixels) {
  std::size_t n = 0;
  for (auto p : pixels) n += (p & 0xFFFFFF) != 0xFFFFFF;
  return n;
}
}  // namespace

// Advance widths of a line of mixed text in the given face, one per character.
std::vector<int> Advances(const wchar_t* face) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                           0, face);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring text = L"iW1\u65e5\u672c\u3042";
  std::vector<int> widths(text.size());
  SIZE size{};
  int fit = 0;
  GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), 1 << 20, &fit,
                        widths.data(), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return widths;
}

TEST(Toolchain, DialogFaceIsReplacedByTheProportionalJapaneseFace) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                           0, L"MS UI Gothic");
  HGDIOBJ old = SelectObject(dc, font);
  std::array<WORD, 3> glyphs{};
  ASSERT_NE(GetGlyphIndicesW(dc, L"\u65e5\u672c\u3042", 3, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS),
            GDI_ERROR);
  for (WORD g : glyphs) EXPECT_NE(g, 0xFFFF);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);

  // Same advances as the proportional IPA face, not as the fixed-pitch one.
  EXPECT_EQ(Advances(L"MS UI Gothic"), Advances(L"IPAPGothic"));
  EXPECT_NE(Advances(L"MS UI Gothic"), Advances(L"IPAGothic"));
}

TEST(Toolchain, MessageFaceDrawsJapaneseThroughItsLink) {
  const auto sun = Render(L"Tahoma", L'\u65e5');
  const auto book = Render(L"Tahoma", L'\u672c');
  EXPECT_GT(Inked(sun), 0u);
  EXPECT_GT(Inked(book), 0u);
  EXPECT_NE(sun, book) << "both characters drew the same shape (a missing-glyph box)";
}
EOF

echo "check program in $work/src"
t0=$SECONDS
cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j "$jobs"
exe="$work/build/toolchain_check.exe"
echo "built in $((SECONDS - t0)) s: $(du -h "$exe" | cut -f1)"

# Each .exe must run alone: only DLLs that ship with Windows.
dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)"
echo "imports: $(echo "$dlls" | tr "\n" " ")"
if echo "$dlls" | grep -E -q '^(libgcc|libstdc|libwinpthread|zlib|libpng|libz)'; then
  echo "toolchain check: the program needs a DLL of the toolchain" >&2
  exit 1
fi

if [ "$mode" = test ]; then
  t0=$SECONDS
  ctest --test-dir "$work/build" --output-on-failure
  echo "tests ran under wine in $((SECONDS - t0)) s"
fi
