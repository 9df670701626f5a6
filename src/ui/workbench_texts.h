// Every text that the workbench shows, in either window, and the converter
// dialog's button that opens it. UTF-8 source texts in Japanese, as the
// dialog's; each has its row in po/quillmoor.pot and is shown in the chosen
// language (base/language.h).
#pragma once

namespace qm {

// The converter dialog's button, and the workbench's title ("%s": the
// archive's file name; the bare title when none is open).
inline constexpr char kTxtWorkbenchButton[] = "中身を見る(&W)...";
inline constexpr char kWbCaption[] = "Quillmoor Converter - 中身";
inline constexpr char kWbFmtCaption[] = "%s - Quillmoor Converter";

// Controls.
inline constexpr char kWbTxtOpen[] = "開く(&O)...";
inline constexpr char kWbTxtNoArchive[] = "アーカイブが開かれていません";
inline constexpr char kWbTxtFormatLabel[] = "形式(&T):";
inline constexpr char kWbTxtEveryFormat[] = "すべて";
inline constexpr char kWbTxtSearchLabel[] = "検索(&E):";
inline constexpr char kWbTxtPrevious[] = "前へ(&V)";
inline constexpr char kWbTxtNext[] = "次へ(&N)";
inline constexpr char kWbTxtFit[] = "ウィンドウに合わせる(&Z)";
inline constexpr char kWbTxtPlay[] = "再生(&Y)";
inline constexpr char kWbTxtOutputLabel[] = "出力形式(&F):";
inline constexpr char kWbTxtLevelLabel[] = "PNG圧縮レベル(&L):";
inline constexpr char kWbTxtExtractSelected[] = "選択した項目を取り出す(&X)...";
inline constexpr char kWbTxtExtractShown[] = "表示中の項目を取り出す(&A)...";
inline constexpr char kWbTxtUnpack[] = "編集用に展開(&U)...";
inline constexpr char kWbTxtPack[] = "パック(&K)...";
inline constexpr char kWbTxtAbort[] = "中止(&H)";
inline constexpr char kWbTxtClose[] = "閉じる(&C)";

// The pack dialog: its title, the three paths, the folder chooser's title
// and the two choices.
inline constexpr char kWbTxtPackTitle[] = "パック";
inline constexpr char kWbTxtPackOriginal[] = "元のアーカイブ(&O):";
inline constexpr char kWbTxtPackFolder[] = "編集したフォルダ(&D):";
inline constexpr char kWbTxtPackOutput[] = "新しいアーカイブ(&N):";
inline constexpr char kWbTxtPackFolderTitle[] =
    "編集したファイルとマニフェストのあるフォルダを選んでください。";
inline constexpr char kWbTxtPackAllowResize[] = "大きさの変わった画像を受け付ける(&R)";
inline constexpr char kWbTxtPackSkipRefused[] = "受け付けられないファイルを飛ばす(&S)";
// What screen readers say for the three "選択" buttons beside the paths.
inline constexpr char kWbTxtPackChooseOriginalName[] =
    "元のアーカイブを選択（ファイルを開くダイアログ）";
inline constexpr char kWbTxtPackChooseFolderName[] =
    "編集したフォルダを選択（フォルダの参照ダイアログ）";
inline constexpr char kWbTxtPackChooseOutputName[] =
    "新しいアーカイブを選択（名前を付けて保存ダイアログ）";
// The Win32 pack dialog's second button, beside OK.
inline constexpr char kWbTxtCancel[] = "キャンセル";

// The pack's outcome: its title, the table's columns, what happened to a
// file, and the two buttons beside Close.
inline constexpr char kWbTxtOutcomeTitle[] = "パックの結果";
inline constexpr char kWbTxtOutcomeKind[] = "結果";
inline constexpr char kWbTxtOutcomeFile[] = "ファイル";
inline constexpr char kWbTxtOutcomeDetail[] = "詳細";
inline constexpr char kWbTxtOutcomeReplaced[] = "置き換え";
inline constexpr char kWbTxtOutcomeUnchanged[] = "変更なし";
inline constexpr char kWbTxtOutcomeMoved[] = "移動";
inline constexpr char kWbTxtOutcomeRefused[] = "拒否";
inline constexpr char kWbTxtSaveReport[] = "レポートを保存(&S)...";
inline constexpr char kWbTxtOpenFolder[] = "フォルダを開く(&O)";

// The table's column titles, in the order of WbColumn.
inline constexpr char kWbColIndex[] = "番号";
inline constexpr char kWbColOffset[] = "オフセット";
inline constexpr char kWbColFormat[] = "形式";
inline constexpr char kWbColSize[] = "サイズ";
inline constexpr char kWbColStorage[] = "格納";
inline constexpr char kWbColDimensions[] = "大きさ・枚数";
inline constexpr char kWbColFiles[] = "出力ファイル";

// The words of the format and storage columns that are not a format's own
// letters (`quillmoor list` gives them in English: stored, compressed, empty,
// pixel block, palette, raw, unreadable).
inline constexpr char kWbWordStored[] = "無圧縮";
inline constexpr char kWbWordCompressed[] = "圧縮";
inline constexpr char kWbWordEmpty[] = "空";
inline constexpr char kWbWordPixelBlock[] = "ピクセルブロック";
inline constexpr char kWbWordPalette[] = "パレット";
inline constexpr char kWbWordRaw[] = "未加工";
inline constexpr char kWbWordUnreadable[] = "読めない";

// The output format's choices (kWbOutputFormat), in the order of OutputFormat.
inline constexpr char kWbTxtFormatPng[] = "PNG";
inline constexpr char kWbTxtFormatBmp[] = "BMP";
inline constexpr char kWbTxtFormatPngForAlpha[] = "透明画像のみPNG";

// The status line.
inline constexpr char kWbFmtReading[] = "%zu / %zu 項目を読み込み中...";
inline constexpr char kWbFmtRows[] = "%zu 項目";
inline constexpr char kWbFmtRowsShown[] = "%zu 項目中 %zu 項目を表示";
inline constexpr char kWbFmtStopsAt[] = "変換は %zu 番目の項目で止まります: %s";
inline constexpr char kWbTxtExtracting[] = "取り出し中...";
inline constexpr char kWbTxtUnpacking[] = "編集用に展開中...";
inline constexpr char kWbTxtPacking[] = "パック中...";

// An archive that cannot be shown: its path, then why.
inline constexpr char kWbFmtCannotOpen[] = "%sを開けませんでした。\n%s";

// An archive whose index (or clip table) lists nothing: most likely a file
// that is not one of the game's archives.
inline constexpr char kWbTxtNoEntries[] =
    "このアーカイブには項目がありません。ゲームのアーカイブではないかもしれません。";

// The preview.
inline constexpr char kWbTxtMaking[] = "プレビューを作成中...";
inline constexpr char kWbFmtPicture[] = "%s (%zu/%zu)";
inline constexpr char kWbTxtNoStorage[] = "この絵は大きすぎて書き出せません。";
inline constexpr char kWbTxtEmptyEntry[] = "空の項目です。何も書き出されません。";
inline constexpr char kWbTxtNothingWritten[] = "この項目からは何も書き出されません。";
inline constexpr char kWbTxtWaitsForPalette[] =
    "このピクセルブロックの絵は後のパレットで色が付いたときに書き出されますが、"
    "このアーカイブでは次のピクセルブロックまでにパレットがありません。";
inline constexpr char kWbFmtStopsHere[] = "変換はこの項目で止まります: %s";
inline constexpr char kWbFmtStopsBefore[] =
    "変換は %zu 番目の項目で止まるため、この項目は書き出されません: %s";
inline constexpr char kWbFmtTextUtf8[] = "%s: テキスト (UTF-8)";
inline constexpr char kWbFmtTextShiftJis[] = "%s: テキスト (Shift-JIS)";
inline constexpr char kWbFmtHex[] = "%s: バイナリ (%zu バイト)";
inline constexpr char kWbFmtFirstBytes[] = "%s: 最初の %zu バイト";
inline constexpr char kWbFmtClip[] = "%s: %s の音声、%zu バイト";
inline constexpr char kWbTxtClipTooLarge[] = "この音声は大きすぎて再生できません。";
inline constexpr char kWbFmtPlayFailed[] = "%sを再生できませんでした。";

// Extraction.
inline constexpr char kWbTxtExtractTitle[] =
    "取り出したファイルを保存するフォルダを選んでください。";
inline constexpr char kWbFmtExtracted[] = "%u 個のファイルを出力しました。";
inline constexpr char kWbFmtNotExtracted[] = "%u 個のファイルは出力できませんでした。";
inline constexpr char kWbTxtExtractAborted[] = "取り出しを中止しました。";
inline constexpr char kWbTxtExtractFailed[] = "取り出しに失敗しました。";
inline constexpr char kWbFmtMoreLines[] = "(ほか %zu 行)";

// Unpack for editing.
inline constexpr char kWbTxtUnpackTitle[] =
    "編集用に展開するフォルダを選んでください。空のフォルダを推奨します。";
inline constexpr char kWbFmtManifestFailed[] = "マニフェストを書き込めませんでした: %s";
inline constexpr char kWbTxtUnpackAborted[] = "展開を中止しました。";
inline constexpr char kWbTxtUnpackFailed[] = "展開に失敗しました。";
inline constexpr char kWbFmtUnpacked[] = "%sに展開しました。";
inline constexpr char kWbFmtCannotShowFolder[] = "%sを開けませんでした。";

// Pack.
inline constexpr char kWbTxtPackFailed[] = "パックできませんでした。";
inline constexpr char kWbFmtPacked[] = "%sを書き出しました。";
inline constexpr char kWbTxtNotPacked[] = "新しいアーカイブは書き出されませんでした。";
inline constexpr char kWbFilterReportText[] = "報告 (*.txt)";
inline constexpr char kWbFilterReportJson[] = "JSON形式の報告 (*.json)";
inline constexpr char kWbFmtReportFailed[] = "報告を保存できませんでした: %s";

// Closing while a job runs.
inline constexpr char kWbAskCloseDuringJob[] = "処理中です。中止して閉じますか？";

}  // namespace qm
