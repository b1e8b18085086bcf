/*
 * Builds the lines of ExifTool's stay-open argument stream and reads its replies back, keeping no
 * state between calls. A command is the output of encode_argument for each argument, joined by
 * encode_command and closed by gen_execute. The reply to command id ends at a gen_marker line,
 * which find_marker finds, and next_search_start lets the search resume as more bytes arrive.
 * parse_reply turns the reply into a tag map, and set_path_tags then replaces the path-derived
 * tags with values computed from the path.
 */
#include "orv/exiftool_protocol.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace
{
bool needs_cstr(const QString& argument)
{
  if (argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r')))
    return true;
  // ExifTool strips leading white space, skips lines starting with '#' and drops the
  // white space around the '=' of an assignment.
  static const QRegularExpression altered_assignment(QStringLiteral("^-[-:\\w]+#?(\\s+[-+<]?=|[-+<]?= )"));
  if (!argument.isEmpty() && (argument.front().isSpace() || argument.front() == QLatin1Char('#')))
    return true;
  return altered_assignment.match(argument).hasMatch();
}

// A file name byte that is not UTF-8 (see orv/file_name_codec.h) has no UTF-8 form.
bool has_lone_surrogate(const QString& text)
{
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      ++i;
    else if (text.at(i).isSurrogate())
      return true;
  }
  return false;
}

QString without_trailing_slashes(QString path)
{
  // The size check keeps the root: "/" stays "/", while "a//" becomes "a".
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  return path;
}

// As File::Basename's dirname, which ExifTool uses: "." for a bare name.
QString directory_of(const QString& path)
{
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0)
    return QStringLiteral(".");
  // "/x" gives "/", and "a//b" gives "a/" and then "a".
  return slash == 0 ? QStringLiteral("/") : without_trailing_slashes(path.left(slash));
}

// ExifTool's /(.*)\./ without /s: up to the last '.' of the first line that holds one.
QString base_name_of(const QString& name)
{
  // "photo.tar.gz" gives "photo.tar"; a name without any '.' is returned whole.
  for (const QString& line : name.split(QLatin1Char('\n'))) {
    const int dot = line.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
      return line.left(dot);
  }
  return name;
}

std::map<QString, QString> path_tags(const QString& path)
{
  // "dir/img.jpg/" gives FileName "img.jpg", Directory "dir" and BaseName "img"; with no '/',
  // lastIndexOf returns -1 and the name is the whole path.
  const QString file = without_trailing_slashes(path);
  const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
  std::map<QString, QString> tags{{QStringLiteral("FileName"), name},
                                  {QStringLiteral("Directory"), directory_of(file)},
                                  {QStringLiteral("BaseName"), base_name_of(name)}};
  // ExifTool's FilePath has every link resolved; a file that is gone keeps its value.
  const QString resolved = QFileInfo(path).canonicalFilePath();
  // canonicalFilePath is empty for a missing file, so FilePath stays out of the map and
  // set_path_tags leaves the reply's value alone.
  if (!resolved.isEmpty())
    tags[QStringLiteral("FilePath")] = resolved;
  return tags;
}

QByteArray cstr_line(const QString& argument)
{
  QByteArray escaped = argument.toUtf8();
  // Backslashes are doubled first, so the backslashes added for CR and LF are not doubled again:
  // "a\nb" becomes "a\\nb".
  escaped.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
  return "#[CSTR]" + escaped + '\n';
}
}

namespace orv::exiftool_protocol
{
QByteArray gen_execute(int id)
{
  // Id 7 gives "\n-execute7\n".
  return QStringLiteral("\n-execute%1\n").arg(id).toUtf8();
}

QByteArray gen_marker(int id)
{
  return QStringLiteral("{ready%1}\n").arg(id).toUtf8();
}

std::optional<QByteArray> encode_argument(const QString& argument)
{
  if (argument.contains(QChar(0)))
    return std::nullopt;
  if (needs_cstr(argument))
    return cstr_line(argument);
  return argument.toUtf8() + '\n';
}

QString path_argument(const QString& path)
{
  // Only a path starting with one of these is prefixed; "-x.jpg" becomes "./-x.jpg", and "/x.jpg"
  // is unchanged.
  if (!path.isEmpty() && (path.front() == QLatin1Char('-') || path.front() == QLatin1Char('#') || path.front().isSpace()))
    return QStringLiteral("./") + path;
  return path;
}

bool line_can_carry(const QString& argument)
{
  if (argument.contains(QChar(0)) || has_lone_surrogate(argument))
    return false;
  // "a\n$b" gives false, while "a$b" needs no CSTR form and gives true.
  return !needs_cstr(argument) || !(argument.contains(QLatin1Char('$')) || argument.contains(QLatin1Char('@')));
}

std::optional<QByteArray> encode_command(const QStringList& arguments)
{
  QByteArray command;
  for (const QString& argument : arguments) {
    const auto line = encode_argument(argument);
    // One argument that can't be encoded drops the whole command; no partial command is returned.
    if (!line)
      return std::nullopt;
    command += *line;
  }
  return command;
}

int find_marker(const QByteArray& buffer, const QByteArray& marker, int from)
{
  // Only a match at the start of a line counts: in "x{ready3}\n{ready3}\n" the match at 1 follows
  // 'x' and is skipped, and the one at 10 follows '\n' and is returned.
  for (int p = buffer.indexOf(marker, from); p >= 0; p = buffer.indexOf(marker, p + 1)) {
    if (p == 0 || buffer.at(p - 1) == '\n')
      return p;
  }
  return -1;
}

int next_search_start(const QByteArray& buffer, const QByteArray& marker)
{
  // One byte more than the marker: the line feed before it decides whether it counts.
  return std::max(0, buffer.size() - marker.size());
}

void set_path_tags(exif_tag_map& tags, const QString& path)
{
  if (path.isEmpty())
    return;
  const std::map<QString, QString> derived = path_tags(path);
  for (auto& [key, value] : tags) {
    // "System:FileName" is looked up as "FileName"; a key without ':' gives -1 + 1 = 0 and is
    // looked up whole.
    const auto it = derived.find(key.mid(key.lastIndexOf(QLatin1Char(':')) + 1));
    if (it != derived.end())
      value = it->second;
  }
}

QString text_until_nul(const QByteArray& bytes)
{
  const int nul = bytes.indexOf('\0');
  // Bytes after the first NUL are dropped.
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

exif_tag_map parse_reply(const QByteArray& reply)
{
  exif_tag_map tags;
  const QStringList lines = text_until_nul(reply).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    // Only the first '=' splits, so "-Comment=a=b" gives key "Comment" and value "a=b"; mid(1)
    // drops the first character without checking that it is '-'.
    tags[line.left(eq).mid(1).trimmed()] = line.mid(eq + 1).trimmed();
  }
  return tags;
}
}
