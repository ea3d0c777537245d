#include "platform/qt/text_editor.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

#include "platform/win_path.h"

namespace velmora::platform {
namespace {

struct Replacement {
  std::function<void(const std::string&)> record;
  bool available = true;
};

Replacement*& Current() {
  static Replacement* replacement = nullptr;
  return replacement;
}

}  // namespace

std::string TextEditorPath() {
  const QString found = QStandardPaths::findExecutable("xdg-open");
  return found.isEmpty() ? std::string("xdg-open") : found.toStdString();
}

bool TextEditorAvailable() {
  if (Current()) return Current()->available;
  return !QStandardPaths::findExecutable("xdg-open").isEmpty();
}

void OpenInTextEditor(const std::string& windowsPath) {
  if (Current()) {
    Current()->record(windowsPath);
    return;
  }
  try {
    const std::filesystem::path native = ToNative(windowsPath);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(native.string())));
  } catch (const PathError&) {
  }
}

ScopedTextEditor::ScopedTextEditor(std::function<void(const std::string&)> record, bool available) {
  delete Current();
  Current() = new Replacement{std::move(record), available};
}

ScopedTextEditor::~ScopedTextEditor() {
  delete Current();
  Current() = nullptr;
}

}  // namespace velmora::platform
