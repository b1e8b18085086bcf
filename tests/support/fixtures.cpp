#include "fixtures.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

namespace zt::test
{
bool make_image(const QString& path, int w, int h, QColor colour)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image.save(path);
}

QString exiftool_script()
{
  return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

QString run_exiftool(const QStringList& args)
{
  QProcess process;
  QStringList all{exiftool_script(), QStringLiteral("-overwrite_original"), QStringLiteral("-charset"),
                  QStringLiteral("filename=utf8")};
  all += args;
  process.start(QStringLiteral("perl"), all);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    qWarning() << "exiftool failed:" << args << process.readAllStandardError();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}
}
