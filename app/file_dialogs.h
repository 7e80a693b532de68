// The common open and save dialogs of the shell, with the filter text in the
// "Name|*.ext|Name|*.ext" form the windows keep. Tests replace the presenter
// to answer without a dialog. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quillo {

struct FileDialogRequest {
  enum class Kind { Open, OpenMany, Save };
  Kind kind = Kind::Open;
  QString folder;  // where the dialog starts
  QString filter;  // "Name|*.ext|..."
  QString defaultExt;
  QWidget* parent = nullptr;
};

// Returns the chosen paths; empty when cancelled.
using FileDialogPresenter = std::function<QStringList(const FileDialogRequest&)>;
// Replaces the presenter (nullptr restores the real dialogs); returns the previous one.
FileDialogPresenter SetFileDialogPresenter(FileDialogPresenter presenter);

// "Bitmaps|*.bmp|Icons|*.ico" as Qt's "Bitmaps (*.bmp);;Icons (*.ico)".
QString QtFilter(const QString& filter);

class TFileDialog {
 public:
  enum class Kind { Open, Save };
  explicit TFileDialog(Kind kind) : kind_(kind) {}

  QString Filter;
  QString InitialDir;
  QString DefaultExt;  // without the dot; added to a saved name that has no extension
  bool MultiSelect = false;

  // Shows the dialog; true when the user chose. FileName (the first choice)
  // and Files keep their values when the user cancels.
  bool Execute(QWidget* parent);
  QString FileName;
  QStringList Files;

 private:
  Kind kind_;
};

}  // namespace quillo
