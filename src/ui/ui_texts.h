// Every text that the dialog shows, in either window: captions, control
// texts, questions and reports. UTF-8. These are the source texts; the
// windows show each in the chosen language (base/language.h), and each has
// its row in po/quillmoor.pot.
#pragma once

namespace qm {

inline constexpr char kDlgCaption[] = "Quillmoor Converter";

inline constexpr char kTxtInstruction[] =
    "変換元ファイルと変換先フォルダを指定して、変換(&C)をクリックしてください。";
inline constexpr char kTxtFilesGroup[] = "ファイル指定(&F)";
inline constexpr char kTxtSourceLabel[] = "変換元ファイル(&S):";
inline constexpr char kTxtChoose[] = "選択";
inline constexpr char kTxtDestLabel[] = "変換先フォルダ(&D):";
inline constexpr char kTxtOptionsGroup[] = "変換オプション(&O)";
inline constexpr char kTxtFormatPng[] = "PNG形式で出力(&P)";
inline constexpr char kTxtFormatBmp[] = "BMP形式で出力(&B)";
inline constexpr char kTxtFormatPngForAlpha[] = "透明画像のみPNGで出力(&I)";
inline constexpr char kTxtLevelLabel[] = "PNG圧縮レベル(&C):";
inline constexpr char kTxtProgressLabel[] = "進行状況:";
inline constexpr char kTxtCounterStart[] = "0/0";
inline constexpr char kTxtConvert[] = "変換(&C)";
inline constexpr char kTxtPause[] = "一時停止(&P)";
inline constexpr char kTxtResume[] = "再開(&P)";
inline constexpr char kTxtAbort[] = "中止(&H)";
inline constexpr char kTxtLogGroup[] = "ログ(&L)";
inline constexpr char kTxtSave[] = "保存(&S)";
inline constexpr char kTxtClear[] = "消去(&C)";
inline constexpr char kTxtOk[] = "OK";
inline constexpr char kTxtExit[] = "終了(&X)";
inline constexpr char kTxtLow[] = "低";
inline constexpr char kTxtHigh[] = "高";
// What screen readers say for the two "選択" buttons, whose caption alone
// does not say what they choose: the field and the dialog each opens.
inline constexpr char kTxtBrowseSourceName[] = "変換元ファイルを選択（ファイルを開くダイアログ）";
inline constexpr char kTxtBrowseFolderName[] = "変換先フォルダを選択（フォルダの参照ダイアログ）";

// The counter: entries handled out of the total.
inline constexpr char kFmtCounter[] = "%d/%d";

inline constexpr char kFilterDat[] = "datファイル(*.dat)";
inline constexpr char kFilterAll[] = "すべてのファイル(*.*)";
inline constexpr char kFolderBrowserTitle[] =
    "大量のファイルを保存するため、空のフォルダを作成することを推奨します。";

inline constexpr char kAskQuit[] = "終了しますか？";
inline constexpr char kMsgConvertDone[] = "変換に成功しました";
inline constexpr char kMsgConvertFailed[] = "変換に失敗しました";
// A folder dropped on the source file's edit.
inline constexpr char kMsgDropFolderOnSource[] =
    "変換元ファイルにはフォルダではなくファイルを指定してください。";

// The window's own command line (quillmoor-converter --help), in the
// command line's language.
inline constexpr char kArgsAbout[] =
    "Opens the window that converts one Quillmoor data archive into ordinary files:\n"
    "voice clips, PNG or BMP pictures, raw dumps of the other entries.";
inline constexpr char kArgsArchive[] =
    "the archive to show as the source file when the window opens";
inline constexpr char kArgsFooter[] =
    "The window converts one archive at a time; `quillmoor` converts many, for scripts.";
inline constexpr char kArgsBrowse[] =
    "open the workbench on ARCHIVE instead: its entries, previews, extraction and pack";
inline constexpr char kArgsLang[] =
    "the language of the window: ja or en (default: QUILLMOOR_LANG, else the user's language)";
inline constexpr char kArgsOneArchive[] = "the window opens one archive at a time";
inline constexpr char kArgsUnknownOption[] = "unknown option ";
inline constexpr char kArgsSeeHelp[] = " (see 'quillmoor-converter --help')";

}  // namespace qm
