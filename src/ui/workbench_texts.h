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

// The pack dialog and the table of its outcome.
inline constexpr char kWbTxtPackCaption[] = "パック";
inline constexpr char kWbTxtPackOriginalLabel[] = "元のアーカイブ(&O):";
inline constexpr char kWbTxtPackFolderLabel[] = "編集したフォルダ(&D):";
inline constexpr char kWbTxtPackOutputLabel[] = "新しいアーカイブ(&N):";
inline constexpr char kWbTxtPackFolderTitle[] = "編集したファイルと manifest のあるフォルダを選んでください。";
inline constexpr char kWbTxtPackAllowResize[] = "大きさの変わった画像を認める(&R)";
inline constexpr char kWbTxtPackSkipRefused[] = "受け付けられない画像は元のままにする(&S)";
inline constexpr char kWbTxtPackStart[] = "パック(&P)";
inline constexpr char kWbTxtCancel[] = "キャンセル";
inline constexpr char kWbTxtOutcomeCaption[] = "パックの結果";
inline constexpr char kWbColOutcomeKind[] = "結果";
inline constexpr char kWbColOutcomeFile[] = "ファイル";
inline constexpr char kWbColOutcomeDetail[] = "詳細";
inline constexpr char kWbTxtOutcomeReplaced[] = "置き換え";
inline constexpr char kWbTxtOutcomeUnchanged[] = "変更なし";
inline constexpr char kWbTxtOutcomeMoved[] = "移動";
inline constexpr char kWbTxtOutcomeRefused[] = "拒否";
inline constexpr char kWbTxtSaveReport[] = "レポートを保存(&S)...";
inline constexpr char kWbTxtOpenFolder[] = "フォルダを開く(&F)";

// The table's column titles, in the order of WbColumn.
inline constexpr char kWbColIndex[] = "番号";
inline constexpr char kWbColOffset[] = "オフセット";
inline constexpr char kWbColFormat[] = "形式";
inline constexpr char kWbColSize[] = "サイズ";
inline constexpr char kWbColStorage[] = "格納";
inline constexpr char kWbColDimensions[] = "大きさ・枚数";
inline constexpr char kWbColFiles[] = "出力ファイル";

}  // namespace qm
