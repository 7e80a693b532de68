/*
 * Runs an open or save dialog through a replaceable function and keeps the answer. Execute() packs
 * its fields into a request and hands it to the installed presenter or, when none is set, to the
 * Qt dialogs. Both answer with a list of paths, and the stored result changes only if a non-empty
 * path is in it.
 */
#include "app/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace quillo {

namespace {
// A local static is built at its first use, so a presenter can be set early, whatever the order in
// which other globals are built.
FileDialogPresenter& Presenter() {
  static FileDialogPresenter p;
  return p;
}

QStringList ShowQtDialog(const FileDialogRequest& r) {
  const QString filter = QtFilter(r.filter);
  switch (r.kind) {
    case FileDialogRequest::Kind::OpenMany:
      return QFileDialog::getOpenFileNames(r.parent, QString(), r.folder, filter);
    case FileDialogRequest::Kind::Open: {
      const QString f = QFileDialog::getOpenFileName(r.parent, QString(), r.folder, filter);
      return f.isEmpty() ? QStringList() : QStringList{f};
    }
    case FileDialogRequest::Kind::Save: {
      QFileDialog d(r.parent, QString(), r.folder, filter);
      d.setAcceptMode(QFileDialog::AcceptSave);
      d.setFileMode(QFileDialog::AnyFile);
      d.setDefaultSuffix(r.defaultExt);
      if (d.exec() != QDialog::Accepted) return {};
      return d.selectedFiles().mid(0, 1);
    }
  }
  return {};
}
}  // namespace

FileDialogPresenter SetFileDialogPresenter(FileDialogPresenter presenter) {
  FileDialogPresenter old = std::move(Presenter());
  Presenter() = std::move(presenter);
  return old;
}

QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  // Names and patterns are read in pairs, and a last name without patterns is dropped:
  // "A|*.a;*.b|C" gives just "A (*.a *.b)". Semicolons become spaces because Qt separates patterns
  // that way.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    // A name that already shows its patterns ("AVI File (*.avi)") keeps them once.
    if (parts[i].trimmed().endsWith(')') && parts[i].contains('('))
      out << parts[i].trimmed();
    else
      out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return out.join(QStringLiteral(";;"));
}

bool TFileDialog::Execute(QWidget* parent) {
  FileDialogRequest r;
  // Save is tested first, so MultiSelect has no effect on a save dialog.
  r.kind = kind_ == Kind::Save ? FileDialogRequest::Kind::Save
           : MultiSelect       ? FileDialogRequest::Kind::OpenMany
                               : FileDialogRequest::Kind::Open;
  r.folder = InitialDir;
  r.filter = Filter;
  r.defaultExt = DefaultExt;
  r.parent = parent;
  QStringList chosen = Presenter() ? Presenter()(r) : ShowQtDialog(r);
  // A presenter that answers with one empty string thereby counts as cancelled.
  chosen.removeAll(QString());
  if (chosen.isEmpty()) return false;
  // Covers answers from a replaced presenter too, which do not pass through setDefaultSuffix():
  // with "avi", "clip" becomes "clip.avi" while "clip.mp4" stays.
  if (kind_ == Kind::Save && !DefaultExt.isEmpty() && QFileInfo(chosen[0]).suffix().isEmpty())
    chosen[0] += '.' + DefaultExt;
  Files = chosen;
  FileName = chosen[0];
  return true;
}

}  // namespace quillo
