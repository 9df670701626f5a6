// The dialog's texts in every language of the catalogue.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/language.h"
#include "ui/dialog_template.h"
#include "ui/ui_texts.h"

namespace qm::ui {
namespace {

// The access key of a caption: the letter after a single '&', lower case;
// 0 for none.
char AccessKey(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

// No two controls of the dialog share an access key in a translation (the
// Pause button's two captions are one control's). The Japanese texts are
// the source texts as they have always been, and are left as they are.
TEST(DialogTextsTest, NoTwoControlsShareAnAccessKey) {
  for (std::size_t index = 0; index < LanguageCodes().size(); ++index) {
    const Language language{static_cast<int>(index)};
    if (language == kJapanese) continue;
    std::map<char, std::string> owner;
    std::size_t keys = 0;
    for (const ControlDef& ctl : kControls) {
      std::vector<const char*> captions = {ctl.text};
      if (ctl.id == kIdPause) captions.push_back(kTxtResume);
      std::set<char> own;
      for (const char* caption : captions) {
        const std::string shown = Translate(caption, language);
        if (const char key = AccessKey(shown)) own.insert(key);
      }
      for (const char key : own) {
        const std::string shown = Translate(ctl.text, language);
        const auto [at, fresh] = owner.emplace(key, shown);
        EXPECT_TRUE(fresh) << LanguageCodes()[index] << ": '" << key << "' of \"" << shown
                           << "\" is also the key of \"" << at->second << "\"";
        ++keys;
      }
    }
    EXPECT_GT(keys, 10u) << LanguageCodes()[index];
  }
}

// Every text of the template and every text the dialog logic shows has an
// English form of its own.
TEST(DialogTextsTest, EveryCaptionHasItsEnglishForm) {
  std::vector<const char*> texts = {
      kTxtResume,         kAskQuit, kMsgConvertDone, kMsgConvertFailed, kMsgDropFolderOnSource,
      kFolderBrowserTitle};
  for (const ControlDef& ctl : kControls) {
    if (*ctl.text && ctl.text != kTxtOk && ctl.text != kTxtCounterStart) texts.push_back(ctl.text);
  }
  for (const FileFilter& filter : kSourceFilters) texts.push_back(filter.label);
  for (const char* text : texts) {
    EXPECT_STRNE(Translate(text, kEnglish), text) << text;
  }
}

}  // namespace
}  // namespace qm::ui
