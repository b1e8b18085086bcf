#include "orv/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace orv
{
namespace
{
// A hidden name beside the target with its suffix, so that writers and ExifTool that go by the
// suffix treat it as the target. Long suffixes are left off: no format has one, and the name
// must stay within the file system's limit.
QString scratch_template(const QString& path)
{
  const QFileInfo target(path);
  const QString suffix = target.suffix();
  const QString name = suffix.isEmpty() || suffix.size() > 16 ? QStringLiteral(".XXXXXX")
                                                              : QStringLiteral(".XXXXXX.") + suffix;
  return target.absolutePath() + QLatin1Char('/') + name;
}

bool copy_into(const QString& from, QIODevice& to)
{
  QFile file(from);
  if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
    return false;
  const uchar* bytes = file.map(0, file.size());
  return bytes && to.write(reinterpret_cast<const char*>(bytes), file.size()) == file.size();
}
}

bool write_whole_file(const QString& path, const std::function<bool(QIODevice&)>& fill)
{
  // QSaveFile writes beside the target and renames only after the last byte went out; left
  // uncommitted, it removes its file.
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && fill(file) && file.commit();
}

bool write_whole_file_at(const QString& path, const std::function<bool(const QString&)>& fill)
{
  // The scratch file is private (0600, a name no one can foresee) and removed when this
  // returns; its finished bytes reach the target through write_whole_file, which gives the
  // result the target's permissions.
  QTemporaryFile scratch(scratch_template(path));
  if (!scratch.open())
    return false;
  scratch.close();
  const QString written = scratch.fileName();
  return fill(written) && write_whole_file(path, [&](QIODevice& out) { return copy_into(written, out); });
}
}
