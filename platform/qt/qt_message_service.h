// The message service of the desktop program: Qt message boxes and pickers.
// Paths cross the boundary once: Windows paths from the program become native
// paths for the dialogs' initial folders, and the native paths the user picks
// come back as Windows paths.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/message_service.h"

class QWidget;

namespace velmora::platform {

class QtMessageService : public MessageService {
 public:
  // parent: the window the dialogs are modal to (may be null).
  explicit QtMessageService(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  Answer Show(const std::string& text, Buttons buttons, Icon icon, const std::string& caption,
              DefaultButton defaultButton) override;
  std::vector<std::string> PickOpenFiles(const OpenFileRequest& request) override;
  std::optional<std::string> PickSaveFile(const SaveFileRequest& request) override;
  std::optional<std::string> PickFolder(const std::string& caption,
                                        const std::string& initialFolder) override;
  std::optional<Rgb> PickColor(const Rgb& initial) override;
  std::optional<FontChoice> PickFont(const FontChoice& initial) override;

  // "FITS files (*.fit *.fits)" for each filter, as the file dialog takes them.
  static QStringList NameFilters(const std::vector<FileFilter>& filters);
  // The extension a save dialog adds under a name filter: preferred when
  // the filter's patterns take it, else the filter's first "*.ext".
  static QString SuffixForFilter(const QString& filter, const QString& preferred);
  // The native folder for a Windows folder; the current folder when empty or
  // not mappable.
  static QString NativeFolder(const std::string& windowsFolder);

 private:
  QWidget* parent_;
};

}  // namespace velmora::platform
