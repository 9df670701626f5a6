// The main dialog's template for the Windows dialog manager, built in memory
// from the one control table: the extended template format, the controls in
// dialog units, the template's font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::win {

// A control's window class and styles as the template gives them.
struct ControlClass {
  const wchar_t* name;  // the registered class name
  std::uint16_t atom;   // the predefined class's atom, 0 for a named class
  std::uint32_t style;
  std::uint32_t exStyle;
};
// The bytes of a template: little-endian words, UTF-16 strings, items on
// 4-byte boundaries.
class TemplateWriter {
 public:
  void Word(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void DWord(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Text(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<std::uint16_t>(c));
    Word(0);
  }
  void AlignDWord() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // The extended template's header, in the main dialog's font; then one
  // item a control (its id 0 or -1 for none of its own); then the words,
  // aligned as the dialog manager needs.
  void Header(std::uint32_t exStyle, std::uint32_t style, int count, int width, int height,
              const std::wstring& caption);
  void Item(const ControlClass& cls, int id, int x, int y, int width, int height,
            const std::wstring& text);
  std::vector<std::uint32_t> Words();

 private:
  std::vector<std::uint8_t> bytes_;
};

class DialogTemplate {
 public:
  DialogTemplate();
  // The template, aligned as the dialog manager needs (a DLGTEMPLATEEX).
  const void* data() const { return words_.data(); }
  std::size_t size() const { return words_.size() * sizeof(std::uint32_t); }

 private:
  std::vector<std::uint32_t> words_;
};

ControlClass ClassOfRow(int row);

// The dialog window's own styles.
std::uint32_t DialogStyle();
std::uint32_t DialogExStyle();

}  // namespace qm::win
