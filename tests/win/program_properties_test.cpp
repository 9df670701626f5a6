// What the built programs tell Windows and the user about themselves: the
// version resource Explorer's Properties show, read back from each .exe
// through the system's own API, and the window's --help and --version,
// which answer on standard output without opening a window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "quillmoor_version.h"
#include "support/process.h"
#include "win/win_text.h"

namespace qm::win {
namespace {

struct Program {
  const char* path;
  const char* fileName;
  const char* description;
};

const Program kPrograms[] = {
    {QM_CLI_EXE, "quillmoor.exe", "Quillmoor Converter command line"},
    {QM_WINDOW_EXE, "quillmoor-converter.exe", "Quillmoor Converter"},
};

std::string StringValue(std::vector<std::uint8_t>& block, const char* name) {
  const std::wstring query = L"\\StringFileInfo\\040904B0\\" + Widen(name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) return "(none)";
  return Narrow(static_cast<const wchar_t*>(value));
}

TEST(VersionResourceTest, BothProgramsNameThemselvesTheirVersionCopyrightAndLicence) {
  const std::string version = QM_VERSION_TEXT;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.fileName);
    const std::wstring path = Widen(program.path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info->dwFileVersionMS, MAKELONG(QM_VERSION_MINOR, QM_VERSION_MAJOR));
    EXPECT_EQ(info->dwFileVersionLS, MAKELONG(0, QM_VERSION_PATCH));
    EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
    EXPECT_EQ(info->dwProductVersionLS, info->dwFileVersionLS);
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(StringValue(block, "FileVersion"), version);
    EXPECT_EQ(StringValue(block, "ProductVersion"), version);
    EXPECT_EQ(StringValue(block, "ProductName"), "Quillmoor Converter");
    EXPECT_EQ(StringValue(block, "FileDescription"), program.description);
    EXPECT_EQ(StringValue(block, "OriginalFilename"), program.fileName);
    EXPECT_EQ(StringValue(block, "LegalCopyright"),
              "Copyright (c) 2026 The Quillmoor Converter developers");
    EXPECT_NE(StringValue(block, "Comments").find("MIT License"), std::string::npos);
  }
}

TEST(WindowCommandLineTest, HelpAndVersionAnswerOnStandardOutputWithoutAWindow) {
  test::ProcessOptions options;
  // A window left open would keep the program running.
  options.deadline = std::chrono::seconds(60);
  const test::ProcessRun version = test::RunProcess(QM_WINDOW_EXE, {"--version"}, options);
  EXPECT_FALSE(version.timedOut);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("quillmoor-converter ") + QM_VERSION_TEXT + "\n");

  const test::ProcessRun help = test::RunProcess(QM_WINDOW_EXE, {"--help"}, options);
  EXPECT_FALSE(help.timedOut);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("ARCHIVE"), std::string::npos) << help.out;

  // A name that begins with '/' is an archive, not an option; a word the
  // window does not know is refused with its reason on standard error.
  const test::ProcessRun wrong =
      test::RunProcess(QM_WINDOW_EXE, {"/data/Voice.dat", "--brows"}, options);
  EXPECT_FALSE(wrong.timedOut);
  EXPECT_EQ(wrong.status, 64);
  EXPECT_TRUE(wrong.out.empty()) << wrong.out;
  EXPECT_NE(wrong.err.find("--brows\""), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace qm::win
