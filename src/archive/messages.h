// Texts of the archive readers. UTF-8.
#pragma once

namespace qm {

inline constexpr char kMsgReadIndex[] = "未対応の形式です（ReadIndex）";
// An index whose entry list would not fit the memory limit.
inline constexpr char kMsgIndexTooLarge[] = "データが大きすぎます（ReadIndex）";
inline constexpr char kMsgZlibInit[] = "zlibの初期化に失敗しました";
inline constexpr char kMsgZlibInflate[] = "zlibの展開に失敗しました";
// An entry body, its inflated data or a voice clip above the memory limit.
inline constexpr char kMsgEntryTooLarge[] = "データが大きすぎます（ExtractArch）";
// Entries of an image archive whose bodies reach further past the end of the
// archive, all together, than the memory limit: the zeros that would stand
// for the missing bytes.
inline constexpr char kMsgEntriesPastEnd[] =
    "ファイルの終わりを越えるデータが多すぎます（ExtractArch）";
// A voice clip that reaches further past the end of the archive than the
// memory limit: the zeros that would stand for the missing bytes.
inline constexpr char kMsgClipPastEnd[] = "データが大きすぎます（ExtractVoice）";

// One line per index group on the trace stream.
inline constexpr char kTraceIndexGroup[] = "%10x %10x\n";

}  // namespace qm
