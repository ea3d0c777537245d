// The text behind a masked edit field: a fixed mask of input positions and
// literals, the full text shown (one character per mask position), and what
// a typed character, Backspace or Delete does to it. Window-free, so the
// field's rules are tested without a window; the Qt field only forwards its
// keys and text changes here.
//
// Mask characters: '#' a decimal digit, '?' a letter or a sign ('+', '-'),
// any other character a literal shown unchanged.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velmora::app {

class MaskEditText {
 public:
  // Every empty input position shows this character.
  char promptChar = '_';

  // The mask and a text of prompts and literals for it. The prompt argument
  // is accepted for the callers' sake; the field keeps its own promptChar.
  void SetMask(const std::string& mask, char prompt = '_');
  // Fills the input positions in order with the characters of value; once
  // the value is used up the rest shows prompts. Characters beyond the
  // input positions are dropped.
  void SetMaskedText(const std::string& value);
  // The characters at the input positions, literals left out.
  std::string GetUnmaskedText() const;

  bool IsLiteral(int pos) const;
  // Whether ch may stand at pos, and the character that then stands there
  // (the literal itself at a literal position).
  std::pair<bool, char> ValidateChar(int pos, char ch) const;
  // Where the caret goes next: after Backspace leftwards over literals,
  // otherwise rightwards over literals, never outside 0..mask length.
  int NextInputPosition(int pos) const;

  // The key that came before the next text change.
  enum class Key { Other, Delete, Backspace };
  void KeyPressed(Key key) { lastKey_ = key; }

  // The field's text changed to `text` with the caret at `caret` (just after
  // the edit). Returns the caret position to set, or nothing when the text
  // is the masked text already; afterwards the field must show text().
  //
  // What was typed (or pasted) is laid over the mask from where it went in,
  // one character after the other: a character that fits its position
  // replaces what stood there, a separator typed where the mask has that
  // literal passes over it, and a character that fits nowhere here (a
  // separator typed after the caret already skipped its literal, a letter
  // in a digit position) is dropped without moving the caret, so the next
  // digit lands where the user expects it.
  std::optional<int> OnTextChanged(int caret, const std::string& text);

  const std::string& mask() const { return mask_; }
  // The full text of the field, one character per mask position.
  const std::string& text() const { return maskedText_; }

 private:
  char EmptyCharAt(int pos) const;
  // Lays one typed character over the mask at pos; answers the caret after it.
  int TypeAt(int pos, char ch);

  std::string mask_;
  std::string maskedText_;
  Key lastKey_ = Key::Other;
};

}  // namespace velmora::app
