#include "app/ui/window/status_panes.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <algorithm>
#include <vector>

namespace velmora::app {
namespace {

constexpr int kSpacing = 6;  // between two panes, as the status bar spaces its items
const QString kEllipsis = QString(QChar(0x2026));

// The indent a label gives its text inside the frame.
int IndentOf(const QLabel* label) {
  if (label->indent() >= 0) return label->indent();
  return label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance('x') / 2 : 0;
}

// The flags a label draws its text with: its alignment, and tabs expanded
// to their stops (QLabel always expands them; alignment() does not say so).
int DrawFlags(const QLabel* label) {
  return static_cast<int>(label->alignment()) | Qt::TextExpandTabs;
}

// The width the label draws text in, as it lays it out.
int TextWidth(const QLabel* label, const QString& text) {
  return label->fontMetrics()
      .boundingRect(QRect(0, 0, 1 << 20, 1 << 10), DrawFlags(label), text)
      .width();
}

// Where the fields of a text end: a field is a run of text up to a tab or
// two blanks ("(x=12,y=34)= 1234", "RA,DEC= 12 34 56.78", "+12 35 27.5").
std::vector<qsizetype> FieldEnds(const QString& text) {
  std::vector<qsizetype> ends;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const bool separator = text[i] == '\t' || (text[i] == ' ' && i + 1 < text.size() &&
                                               (text[i + 1] == ' ' || text[i + 1] == '\t'));
    if (separator && !text[i - 1].isSpace()) ends.push_back(i);
  }
  return ends;
}

// The text within width: whole, or the whole fields it begins with and
// " …", as many as fit. A number is never shown cut short, where it would
// read as another.
QString Shortened(const QLabel* label, const QString& text, int width) {
  if (TextWidth(label, text) <= width) return text;
  QString shown = TextWidth(label, kEllipsis) <= width ? kEllipsis : QString();
  for (const qsizetype end : FieldEnds(text)) {
    const QString fields = text.left(end) + ' ' + kEllipsis;
    if (TextWidth(label, fields) > width) break;
    shown = fields;
  }
  return shown;
}

}  // namespace

StatusPanes::StatusPanes(QWidget* parent) : QWidget(parent) {
  setObjectName("statusPanes");
  // However narrow the window, the panes ask for no width of their own: they
  // take what the status bar gives them.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  const QFontMetrics metrics = fontMetrics();
  // The readout is as wide as its longest text: the pixel's position and
  // value, and the sky position.
  widest_ = {"(x=9999,y=9999)= 99999.9999 \t  RA,DEC= 23 59 59.99  -89 59 59.9 ",
             " ",
             "Zoom=1000.0 %",
             "R+FM",
             "99999x99999x64",
             "CAP",
             "NUM",
             "SCRL"};
  const char* indicators[kCount] = {"", "", "", "", "", "CAP", "NUM", "SCRL"};
  for (int i = 0; i < kCount; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QString("pane%1").arg(i));
    if (i > 0) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i >= 5) label->setEnabled(false);
    panes_[static_cast<size_t>(i)] = label;
    texts_[static_cast<size_t>(i)] = indicators[i];
    label->setText(indicators[i]);
  }
  setMinimumHeight(panes_[1]->sizeHint().height());
}

int StatusPanes::WidthFor(const QLabel* pane, const QString& text) {
  const QMargins margins = pane->contentsMargins();
  return margins.left() + margins.right() + 2 * pane->margin() + 2 * IndentOf(pane) +
         TextWidth(pane, text) + pane->fontMetrics().horizontalAdvance(' ');
}

void StatusPanes::SetText(int pane, const QString& text) {
  if (pane < 0 || pane >= kCount) return;
  texts_[static_cast<size_t>(pane)] = text;
  Arrange();
}

QString StatusPanes::Text(int pane) const {
  return pane >= 0 && pane < kCount ? texts_[static_cast<size_t>(pane)] : QString();
}

void StatusPanes::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void StatusPanes::Arrange() {
  const int height = this->height();
  // The width a small pane takes: its widest text or what it holds now.
  const auto widthOf = [this](int i) {
    const QLabel* pane = panes_[static_cast<size_t>(i)];
    return std::max(WidthFor(pane, widest_[static_cast<size_t>(i)]),
                    WidthFor(pane, texts_[static_cast<size_t>(i)]));
  };
  // The readout's width first; the small panes in the order they keep
  // their place, as long as each fits whole.
  const int readout = WidthFor(panes_[0], widest_[0]);
  int room = width() - readout;
  std::array<bool, kCount> shown{};
  shown[0] = true;
  for (auto it = kGivingWay.rbegin(); it != kGivingWay.rend(); ++it) {
    const int needed = widthOf(*it) + kSpacing;
    if (needed > room) break;
    room -= needed;
    shown[static_cast<size_t>(*it)] = true;
  }
  // The small panes stand at the right in their order; the readout has the
  // rest.
  int right = width();
  for (int i = kCount - 1; i >= 1; --i) {
    QLabel* pane = panes_[static_cast<size_t>(i)];
    if (!shown[static_cast<size_t>(i)]) {
      pane->hide();
      continue;
    }
    const int w = widthOf(i);
    right -= w;
    pane->setGeometry(right, 0, w, height);
    pane->setText(texts_[static_cast<size_t>(i)]);
    pane->show();
    right -= kSpacing;
  }
  QLabel* readoutPane = panes_[0];
  readoutPane->setGeometry(0, 0, std::max(right, 0), height);
  const int textRoom = readoutPane->contentsRect().width() - 2 * IndentOf(readoutPane);
  readoutPane->setText(Shortened(readoutPane, texts_[0], textRoom));
  readoutPane->show();
}

}  // namespace velmora::app
