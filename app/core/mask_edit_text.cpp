#include "app/core/mask_edit_text.h"

#include <algorithm>
#include <cctype>

namespace velmora::app {

void MaskEditText::SetMask(const std::string& mask, char /*prompt*/) {
  mask_ = mask;
  maskedText_.clear();
  for (int i = 0; i < static_cast<int>(mask_.size()); ++i) maskedText_ += EmptyCharAt(i);
}

void MaskEditText::SetMaskedText(const std::string& value) {
  maskedText_.clear();
  std::size_t next = 0;
  for (int i = 0; i < static_cast<int>(mask_.size()); ++i) {
    if (IsLiteral(i)) {
      maskedText_ += mask_[i];
    } else if (next < value.size()) {
      maskedText_ += value[next++];
    } else {
      maskedText_ += promptChar;
    }
  }
}

std::string MaskEditText::GetUnmaskedText() const {
  std::string out;
  for (int i = 0; i < static_cast<int>(maskedText_.size()); ++i) {
    if (!IsLiteral(i)) out += maskedText_[i];
  }
  return out;
}

bool MaskEditText::IsLiteral(int pos) const {
  if (pos < 0 || pos >= static_cast<int>(mask_.size())) return true;
  return mask_[pos] != '#' && mask_[pos] != '?';
}

std::pair<bool, char> MaskEditText::ValidateChar(int pos, char ch) const {
  if (pos < 0 || pos >= static_cast<int>(mask_.size())) return {false, ch};
  const unsigned char u = static_cast<unsigned char>(ch);
  switch (mask_[pos]) {
    case '#':
      return {std::isdigit(u) != 0, ch};
    case '?':
      return {std::isalpha(u) != 0 || ch == '+' || ch == '-', ch};
    default:
      return {true, mask_[pos]};
  }
}

int MaskEditText::NextInputPosition(int pos) const {
  const int length = static_cast<int>(mask_.size());
  if (pos < 0) pos = 0;
  if (pos > length) pos = length;
  if (lastKey_ == Key::Backspace) {
    while (pos > 0 && IsLiteral(pos - 1)) --pos;
  } else {
    while (pos < length && IsLiteral(pos)) ++pos;
  }
  return pos;
}

char MaskEditText::EmptyCharAt(int pos) const { return IsLiteral(pos) ? mask_[pos] : promptChar; }

int MaskEditText::TypeAt(int pos, char ch) {
  const int length = static_cast<int>(mask_.size());
  if (pos >= length) return pos;  // beyond the mask nothing is placed
  if (IsLiteral(pos)) {
    if (ch == mask_[pos]) return NextInputPosition(pos + 1);
    pos = NextInputPosition(pos);
    if (pos >= length) return pos;
  }
  auto [accepted, placed] = ValidateChar(pos, ch);
  if (!accepted) return pos;
  maskedText_[pos] = placed;
  return NextInputPosition(pos + 1);
}

std::optional<int> MaskEditText::OnTextChanged(int caret, const std::string& text) {
  if (text == maskedText_) return std::nullopt;
  const int length = static_cast<int>(maskedText_.size());
  if (lastKey_ == Key::Backspace || lastKey_ == Key::Delete) {
    int target = caret;
    // The character removed at the caret is put back as an empty position.
    if (caret >= 0 && caret < length) maskedText_[caret] = EmptyCharAt(caret);
    if (lastKey_ == Key::Delete) target = caret + 1;
    return NextInputPosition(target);
  }
  // The typed characters end at the caret. Their number is what the text
  // grew by (at least one: a typed character may have replaced a selection);
  // where the new text still agrees with the old one nothing was typed.
  const int size = static_cast<int>(text.size());
  const int typed = std::max(1, size - length);
  int agree = 0;
  while (agree < size && agree < length && text[agree] == maskedText_[agree]) ++agree;
  const int start = std::min(agree, caret - typed);
  if (start < 0 || caret > size) {
    // Nothing typed that could be placed (a change at the very start, such
    // as a cut of everything): the field shows its masked text again.
    return NextInputPosition(0);
  }
  int pos = start;
  for (int i = start; i < caret; ++i) pos = TypeAt(pos, text[i]);
  return pos;
}

}  // namespace velmora::app
