// The file dialog of every picker. The program shows Windows paths
// ("C:\night1\m1.fit") everywhere, so a user types or pastes them into the
// dialog's name box too: a name with a drive letter or a backslash, alone or
// in quotes among several, is taken for the file the program would mean by
// it (through the path layer, a relative one from the folder the dialog
// shows), as a native path is. Always Qt's own dialog: a platform dialog
// would not let the names be taken this way.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace velmora::platform {

class WindowsPathFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  WindowsPathFileDialog(QWidget* parent, const QString& caption,
                        const QString& nativeFolder = QString());

  // The name box's text with every name in the program's form made native:
  // the native text, and the names whose drive is not mapped (then the
  // text is not usable).
  struct NativeNames {
    QString text;
    QStringList unmapped;
  };
  static NativeNames NativeNamesOf(const QString& typed, const QString& nativeFolder);
  // Says in a box over dialog that the drive of name (in the program's
  // form) is not mapped, and how to map it.
  static void SayDriveNotKnown(QWidget* dialog, const QString& name);

 public slots:
  // Confirms the names as native ones; a name on a drive that is not mapped
  // is refused with a message, and the dialog stays open.
  void accept() override;

 private:
  // The accept button follows the names the program's form means: with
  // them, Qt would judge the text as a name of that form.
  void UpdateAcceptButton();
};

}  // namespace velmora::platform
