#include "platform/qt/trailing_line_breaks.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace velmora::platform {
namespace {

// The box's validator: it takes every text, without its line breaks at the
// end (the box shows and reports the text so mended).
class TrailingLineBreaks : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override {
    qsizetype end = input.size();
    while (end > 0 && (input[end - 1] == '\n' || input[end - 1] == '\r')) --end;
    if (end < input.size()) {
      input.truncate(end);
      position = std::min(position, static_cast<int>(end));
    }
    return Acceptable;
  }
};

}  // namespace

void DropTrailingLineBreaks(QLineEdit* box) { box->setValidator(new TrailingLineBreaks(box)); }

}  // namespace velmora::platform
