/*
 * Maps ExifTool's tag names and printed values onto the store's internal keys. internal_keys works
 * in a fixed order. First come the recording date and time, taken from DateTimeOriginal or else
 * from the file's modification time. Then map_exif_tags writes every metadata key empty and fills
 * those whose tags are present. has_data comes last. The helpers in the anonymous namespace look
 * up tags, cut date sections to their digits and turn shutter speeds into decimal seconds through
 * float_to_string.
 */
#include "exif_tag_mapping.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include <cmath>
#include <optional>

namespace
{
// has tells a tag that is present but empty from a missing one, which value cannot do, since value
// returns an empty QString for both.
bool has(const orv::exif_tag_map& tags, const char* name)
{
  return tags.count(QLatin1String(name)) != 0;
}

QString value(const orv::exif_tag_map& tags, const char* name)
{
  const auto it = tags.find(QLatin1String(name));
  return it == tags.end() ? QString() : it->second;
}

// A date or time section as it may go into a file name: its leading ASCII digits only.
QString leading_digits(const QString& section)
{
  // Example: "05+02:00" gives "05", while "" or "x1" gives an empty string.
  int n = 0;
  while (n < section.size() && section.at(n) >= QLatin1Char('0') && section.at(n) <= QLatin1Char('9'))
    ++n;
  return section.left(n);
}

QString two_digits(int number)
{
  // Pads to at least two digits with zeros: 7 becomes "07", and 2024 stays "2024".
  return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

QDateTime last_modified(const QString& path)
{
  return QFileInfo(path).lastModified();
}

void set_sections(orv::exif_tag_map& keys, const QString& text, const char* k0, const char* k1, const char* k2)
{
  // sections.value returns an empty string past the end, so "2024:05" sets rec_day to empty
  // instead of failing.
  const QStringList sections = text.split(QLatin1Char(':'));
  const char* names[] = {k0, k1, k2};
  for (int i = 0; i < 3; ++i)
    keys[QLatin1String(names[i])] = leading_digits(sections.value(i));
}

void map_image_size(orv::exif_tag_map& keys, const orv::exif_tag_map& tags)
{
  const QString exif_w = value(tags, "ExifImageWidth");
  const QString exif_h = value(tags, "ExifImageHeight");
  // The Exif pair is preferred. The plain ImageWidth/ImageHeight pair is used only when both Exif
  // values are empty. If only ExifImageWidth is set, image_h stays as map_exif_tags left it, which
  // is empty.
  if (!exif_w.isEmpty())
    keys[QStringLiteral("image_w")] = exif_w;
  if (!exif_h.isEmpty()) {
    keys[QStringLiteral("image_h")] = exif_h;
    return;
  }
  if (!exif_w.isEmpty())
    return;
  if (has(tags, "ImageWidth"))
    keys[QStringLiteral("image_w")] = value(tags, "ImageWidth");
  if (has(tags, "ImageHeight"))
    keys[QStringLiteral("image_h")] = value(tags, "ImageHeight");
}

// The exposure in seconds as ExifTool prints it: a fraction ("1/200") or, for long
// exposures, a plain number ("2", "0.5"). Empty when it is neither, or the denominator is 0.
std::optional<float> shutter_seconds(const QString& speed)
{
  const QStringList parts = speed.split(QLatin1Char('/'));
  // Example: "1/200" gives 0.005. "1/0" fails the denominator test and, having two parts, also
  // fails the plain-number test below, so it yields nothing.
  if (parts.size() == 2 && parts.at(1).toInt() != 0)
    return float(parts.at(0).toInt()) / float(parts.at(1).toInt());
  bool ok = false;
  const float seconds = speed.toFloat(&ok);
  // isfinite keeps infinite and NaN results out.
  if (parts.size() == 1 && ok && std::isfinite(seconds))
    return seconds;
  return std::nullopt;
}

void map_shutter_speed(orv::exif_tag_map& keys, const QString& speed)
{
  // The decimal key is written only when the speed parses, but the fractional key receives the
  // printed text in every case.
  if (const auto seconds = shutter_seconds(speed))
    keys[QStringLiteral("shutter_speed_decimal")] = QString::fromStdString(exif_tag_mapping::float_to_string(*seconds));
  keys[QStringLiteral("shutter_speed_fractional")] = speed;
}
}

orv::exif_tag_map exif_tag_mapping::internal_keys(const QString& path, const orv::exif_tag_map& tags)
{
  orv::exif_tag_map keys;
  // value gives an empty string for a missing DateTimeOriginal, which sends
  // parse_recording_date_time to the file's modification time.
  parse_recording_date_time(keys, path, value(tags, "DateTimeOriginal"));
  map_exif_tags(keys, tags);
  keys[QStringLiteral("has_data")] = QStringLiteral("true");
  return keys;
}

void exif_tag_mapping::parse_recording_date_time(orv::exif_tag_map& keys, const QString& path,
                                                 const QString& date_text)
{
  if (date_text.isEmpty()) {
    set_recording_date_from_file(keys, path);
    set_recording_time_from_file(keys, path);
    return;
  }
  // Example: "2024:05:17 13:45:09" splits at the blank into a date part and a time part. A text
  // without a blank has only the date, and the time then comes from the file.
  const QStringList parts = date_text.split(QLatin1Char(' '));
  set_sections(keys, parts.at(0), "rec_year", "rec_month", "rec_day");
  if (parts.size() < 2)
    set_recording_time_from_file(keys, path);
  else
    set_sections(keys, parts.at(1), "rec_hour", "rec_minute", "rec_second");
}

void exif_tag_mapping::set_recording_date_from_file(orv::exif_tag_map& keys, const QString& path)
{
  // QFileInfo::lastModified returns local time, so the fallback date and time are the file's local
  // ones.
  const QDate date = last_modified(path).date();
  // The year is unpadded, while month and day have two digits: the 3rd of May 2024 gives "2024",
  // "05", "03".
  keys[QStringLiteral("rec_year")] = QString::number(date.year());
  keys[QStringLiteral("rec_month")] = two_digits(date.month());
  keys[QStringLiteral("rec_day")] = two_digits(date.day());
}

void exif_tag_mapping::set_recording_time_from_file(orv::exif_tag_map& keys, const QString& path)
{
  const QTime time = last_modified(path).time();
  keys[QStringLiteral("rec_hour")] = two_digits(time.hour());
  keys[QStringLiteral("rec_minute")] = two_digits(time.minute());
  keys[QStringLiteral("rec_second")] = two_digits(time.second());
}

void exif_tag_mapping::map_exif_tags(orv::exif_tag_map& keys, const orv::exif_tag_map& tags)
{
  // All twelve keys are set empty first, so a tag missing from this file still leaves its key
  // present, with an empty value.
  for (const char* name : {"fstop", "iso", "focal_length", "lens", "camera", "image_w", "image_h", "rating",
                           "shutter_speed_decimal", "shutter_speed_fractional", "orientation", "user_comment"})
    keys[QLatin1String(name)] = QString();
  if (has(tags, "FNumber"))
    keys[QStringLiteral("fstop")] = strip_token(
        strip_token(strip_token(value(tags, "FNumber"), QStringLiteral("f")), QStringLiteral("F")), QStringLiteral(" "));
  if (has(tags, "ISO"))
    keys[QStringLiteral("iso")] = value(tags, "ISO");
  if (has(tags, "FocalLength"))
    keys[QStringLiteral("focal_length")] =
        strip_token(strip_token(value(tags, "FocalLength"), QStringLiteral("mm")), QStringLiteral(" "));
  if (has(tags, "Model"))
    keys[QStringLiteral("camera")] = value(tags, "Model");
  // LensModel wins over Lens when both are present.
  if (has(tags, "LensModel"))
    keys[QStringLiteral("lens")] = value(tags, "LensModel");
  else if (has(tags, "Lens"))
    keys[QStringLiteral("lens")] = value(tags, "Lens");
  map_image_size(keys, tags);
  if (has(tags, "Rating"))
    keys[QStringLiteral("rating")] = value(tags, "Rating");
  if (has(tags, "ShutterSpeed"))
    map_shutter_speed(keys, value(tags, "ShutterSpeed"));
  if (has(tags, "Orientation"))
    keys[QStringLiteral("orientation")] = value(tags, "Orientation");
  if (has(tags, "UserComment"))
    keys[QStringLiteral("user_comment")] = value(tags, "UserComment");
}

QString exif_tag_mapping::strip_token(QString text, const QString& token)
{
  // Only one occurrence is removed at each end: strip_token("ff2ff", "f") gives "f2f". The start
  // is handled first, so "f" alone becomes empty and nothing is left to chop.
  if (text.startsWith(token))
    text.remove(0, token.size());
  if (text.endsWith(token))
    text.chop(token.size());
  return text;
}

std::string exif_tag_mapping::float_to_string(float value)
{
  char buffer[1000];
  // A float's exact decimal expansion needs fewer than 350 fractional digits, and its integer part
  // fits easily in the buffer, so "%.350f" prints it without rounding.
  std::snprintf(buffer, sizeof(buffer), "%.350f", double(value));
  std::string text(buffer);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  // The last separator is dropped whether it is a point or a comma, and any comma then becomes a
  // point. Example: 2.0 prints as "2.000…", loses its zeros to give "2.", and ends as "2".
  if (!text.empty() && (text.back() == '.' || text.back() == ','))
    text.pop_back();
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}
