#include "orv/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <unistd.h>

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

bool write_all(QIODevice& to, const char* data, qint64 size)
{
  return to.write(data, size) == size;
}

bool copy_into(const QString& from, QIODevice& to)
{
  QFile file(from);
  if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
    return false;
  const uchar* bytes = file.map(0, file.size());
  return bytes && write_all(to, reinterpret_cast<const char*>(bytes), file.size());
}

// QSaveFile::commit takes a file whose buffered last bytes failed to go out, and ignores a
// failed sync: a full disk or a file-size limit then shows only here.
bool on_disk(QSaveFile& file)
{
  return file.flush() && ::fsync(file.handle()) == 0;
}

// Files a rewriting program left beside the private file `path`, named after it (ExifTool's
// "<name>_exiftool_tmp" when it is ended mid-write): with a name no one can foresee, they are
// the program's, and go with the private file.
void remove_left_behind(const QString& path)
{
  const QFileInfo scratch(path);
  const QDir folder = scratch.absoluteDir();
  const QString name = scratch.fileName();
  for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (entry.size() > name.size() && entry.startsWith(name))
      QFile::remove(folder.filePath(entry));
}

// The bytes into the existing private file; false unless all of them reached it.
bool fill_scratch(QTemporaryFile& scratch, const char* data, qint64 size)
{
  const bool written = write_all(scratch, data, size) && scratch.flush();
  scratch.close();
  return written && scratch.error() == QFileDevice::NoError;
}
}

bool write_whole_file(const QString& path, const std::function<bool(QIODevice&)>& fill)
{
  // QSaveFile writes beside the target and renames only after the last byte went out; left
  // uncommitted, it removes its file.
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && fill(file) && on_disk(file) && file.commit();
}

bool write_whole_file(const QString& path, const char* data, qint64 size)
{
  return size > 0 && write_whole_file(path, [&](QIODevice& out) { return write_all(out, data, size); });
}

bool write_whole_file_at(const QString& path, const char* data, qint64 size,
                         const std::function<bool(const QString&)>& rewrite)
{
  // The scratch file is private (0600, a name no one can foresee) and removed when this
  // returns; its finished bytes reach the target through write_whole_file, which gives the
  // result the target's permissions.
  QTemporaryFile scratch(scratch_template(path));
  if (size <= 0 || !scratch.open() || !fill_scratch(scratch, data, size))
    return false;
  const QString written = scratch.fileName();
  const bool whole = rewrite(written);
  remove_left_behind(written);
  return whole && write_whole_file(path, [&](QIODevice& out) { return copy_into(written, out); });
}
}
