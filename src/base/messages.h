// Every text that the conversion job shows the user: job error messages and
// log line formats. UTF-8. These are the source texts: the log shows each
// in the chosen language (base/language.h), and every one but the bare
// placeholders has its row in po/quillmoor.pot.
#pragma once

namespace qm {

// Job errors raised by the worker procedure itself.
inline constexpr char kMsgDestinationFolder[] = "変換先フォルダへの移動に失敗しました。";
inline constexpr char kMsgSourceFile[] = "変換元ファイルを開けませんでした。";
inline constexpr char kMsgUnsupportedFile[] = "未対応のファイルです";

// Failures of the run that are not format errors of the archive.
inline constexpr char kMsgOutOfMemory[] = "メモリが不足しました";
inline constexpr char kMsgArchiveRead[] = "変換元ファイルの読み込みに失敗しました。";
inline constexpr char kMsgInternal[] = "内部エラーが発生しました";

// The reason given to a front end for a file that found no memory.
inline constexpr char kReasonOutOfMemory[] = "out of memory";

// Log lines for files.
inline constexpr char kLogWritten[] = "%sを出力しました";
inline constexpr char kLogWriteFailed[] = "%sの出力に失敗しました";
inline constexpr char kLogRawWritten[] = "%sを出力しました %.4s";
inline constexpr char kLogSkipped[] = "%sは既に存在するため、スキップしました";
// A job message (one of the kMsg texts above) as a line of its own.
inline constexpr char kLogMessage[] = "%s";

}  // namespace qm
