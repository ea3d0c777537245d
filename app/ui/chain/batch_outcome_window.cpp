#include "app/ui/chain/batch_outcome_window.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/batch_run_outcome.h"
#include "app/ui/window/application.h"
#include "app/ui/window/main_window.h"

namespace velmora::app {
namespace {

// How often the runs' status files are looked for.
constexpr int kPollMilliseconds = 500;

}  // namespace

BatchOutcomeWindow::BatchOutcomeWindow(const std::string& title, StartedRuns runs, QWidget* parent)
    : QDialog(parent), runs_(std::move(runs)) {
  setObjectName("batchOutcomeWindow");
  setWindowTitle(QString::fromStdString(title + ": outcome"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName("outcomeText");
  text_->setReadOnly(true);
  // A refused image's reason runs to a few hundred characters on one line:
  // wrapped, it is read whole without scrolling sideways. The window is wide
  // enough that an 80-column report line never wraps.
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(text_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName("closeButton");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(760, 300);
  connect(&poll_, &QTimer::timeout, this, [this] { CheckEnded(); });
  poll_.start(kPollMilliseconds);
}

bool BatchOutcomeWindow::CheckEnded() {
  std::vector<BatchOutcome> outcomes;
  bool chain = false;
  for (const StartedBatch& batch : runs_.batches) {
    const std::optional<BatchEnd> end = EndOfBatch(batch);
    if (!end) return false;
    outcomes.push_back(DescribeEndedBatch(batch, *end));
    chain = chain || batch.chain;
  }
  poll_.stop();
  text_->setPlainText(QString::fromStdString(DescribeEndedBatches(outcomes, chain)));
  show();
  raise();
  return true;
}

QString BatchOutcomeWindow::text() const { return text_->toPlainText(); }

void ShowOutcomeWhenEnded(const std::string& title, const StartedRuns& runs) {
  if (runs.batches.empty()) return;
  // The window closes and deletes itself once read; runs that outlast the
  // program's window go with it.
  Application* app = Application::instance();
  new BatchOutcomeWindow(title, runs, app ? app->mainWindow() : nullptr);
}

}  // namespace velmora::app
