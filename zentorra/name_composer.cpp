/*
 * Turns a preset into new file names, one call of compose per file. read pulls from the settings
 * only the keys that the preset's blocks and pairs use. The constructor turns each filename block
 * into a block_values once, so compose does not parse the variants again for every row. compose
 * splits the old file name, asks piece for each block's text and collects the extension
 * separately. It then applies the replacement pairs to the result. Metadata is fetched lazily, at
 * most once per file, through file_context::tag, and clean strips the forbidden characters from
 * every metadata value.
 */
#include "name_composer.h"

#include "exif_cache.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <initializer_list>

namespace
{
// The fallback is returned when the key is missing.
QString text_setting(const QSettings& settings, const char* key, const QString& fallback)
{
  return settings.value(QLatin1String(key), fallback).toString();
}

bool bool_setting(const QSettings& settings, const char* key, bool fallback)
{
  return settings.value(QLatin1String(key), fallback).toBool();
}

// A replacement that holds a character that file names must not hold would bring it back.
QString safe_replacement(const QString& replacement)
{
  // The whole replacement is dropped, not just the bad character, so sanitize then deletes the
  // forbidden characters instead: "a:b" gives "". A null character counts as forbidden too.
  for (const QChar c : replacement)
    if (name_composer::forbidden_characters().contains(c) || c.isNull())
      return {};
  return replacement;
}

// Parts with a separator between each two, in one allocation.
QString joined(QLatin1Char separator, std::initializer_list<const QString*> parts)
{
  QString text;
  // The reserve counts one character per part, which covers the separators between them. For
  // "2024", "05" and "17" that is 3 + 8 = 11, for the 10 characters of "2024-05-17".
  int size = int(parts.size());
  for (const QString* part : parts)
    size += part->size();
  text.reserve(size);
  bool first = true;
  for (const QString* part : parts) {
    if (!first)
      text += separator;
    text += *part;
    first = false;
  }
  return text;
}

QString filler(int code)
{
  static const QString fillers[] = {QStringLiteral("_"), QStringLiteral("-"), QStringLiteral("."),
                                    QStringLiteral(","), QStringLiteral(" ")};
  // Codes 1 to 5 pick a filler in table order, so 3 gives "."; any other code gives an empty
  // piece.
  return code >= 1 && code <= 5 ? fillers[code - 1] : QString();
}
}

// Reads only the keys that the options' blocks and pairs use; the others keep their defaults.
name_format_settings name_format_settings::read(const QSettings& s, const presets_model::preset_type& options)
{
  name_format_settings f;
  // True when any filename block is of the given kind.
  const auto uses = [&options](int kind) {
    return std::any_of(options.filename_blocks.cbegin(), options.filename_blocks.cend(),
                       [kind](const presets_model::filename_block_type& b) { return b.first == kind; });
  };
  if (uses(filename_block_kind::exif))
    f.read_metadata_keys(s);
  // The replacement is only used by clean, which only the metadata, date and time pieces call.
  if (uses(filename_block_kind::exif) || uses(filename_block_kind::date) || uses(filename_block_kind::time))
    f.read_replacement(s);
  // The extension flag matters only to apply_pairs, which has nothing to do without pairs.
  if (!options.replacement_blocks.isEmpty())
    f.replace_in_file_extension = bool_setting(s, "replace_in_file_extension", false);
  return f;
}

void name_format_settings::read_replacement(const QSettings& s)
{
  // Passed through safe_replacement, so a stored replacement with a forbidden character becomes
  // empty.
  replace_invalid_with = safe_replacement(text_setting(s, "exif_replace_invalid_with", QString()));
}

void name_format_settings::read_metadata_keys(const QSettings& s)
{
  fstop_use_comma = bool_setting(s, "exif_fstop_use_comma", false);
  fstop_remove_trailing_zeros = bool_setting(s, "exif_fstop_remove_trailing_zeros", false);
  focal_length_use_comma = bool_setting(s, "exif_focal_length_use_comma", false);
  focal_length_remove_trailing_zeros = bool_setting(s, "exif_focal_length_remove_trailing_zeros", false);
  fractional_shutter_speed = bool_setting(s, "exif_fractional_shutter_speed", true);
  fractional_shutter_speed_char = text_setting(s, "exif_fractional_shutter_speed_char", QStringLiteral("_"));
  shutter_speed_use_comma = bool_setting(s, "exif_shutter_speed_use_comma", false);
  // The digit count is stored as text. A value that is not a number becomes 0, and
  // cut_to_decimal_places then drops every decimal.
  decimal_digits = text_setting(s, "exif_decimal_digits", QStringLiteral("8")).toInt();
}

name_composer::name_composer(const presets_model::preset_type& options, const name_format_settings& format)
  : options(options), format(format)
{
  for (const auto& block : options.filename_blocks)
    blocks.push_back(values_of(block));
}

name_composer::block_values name_composer::values_of(const presets_model::filename_block_type& block)
{
  block_values values;
  values.kind = block.first;
  // Every block gets a code from toInt; a text block's code is unused, since piece returns its
  // text.
  values.code = block.second.toInt();
  if (block.first == filename_block_kind::text)
    values.text = block.second.toString();
  if (block.first == filename_block_kind::number) {
    // The start is given as text so that its length sets the width: "007" gives start 7 and width
    // 3, and counter pads back to three digits.
    const auto number = block.second.value<presets_model::number_block_type>();
    values.start = number.first.toInt();
    values.interval = number.second;
    values.width = number.first.size();
  }
  return values;
}

const QString& name_composer::forbidden_characters()
{
  // Built once on first use and shared by every caller.
  static const QString characters = QStringLiteral("/:\\*?\"<>|");
  return characters;
}

QString name_composer::sanitize(QString text, const QString& replacement)
{
  const QString& forbidden = forbidden_characters();
  // With none of the characters present the text is returned as it came, skipping one replace pass
  // per forbidden character.
  if (std::none_of(text.cbegin(), text.cend(), [&forbidden](QChar c) { return forbidden.contains(c); }))
    return text;
  for (const QChar c : forbidden)
    text.replace(c, replacement);
  return text;
}

// Truncates (never rounds) to `digits` decimal places; a negative count counts as 0.
QString name_composer::cut_to_decimal_places(QString text, int digits, bool remove_trailing_zeros)
{
  const int point = text.indexOf(QLatin1Char('.'));
  // Text without a point is returned whole, even when trailing zeros should go, so "50" keeps its
  // zero.
  if (point < 0)
    return text;
  digits = qMax(digits, 0);
  // "2.8000" with 2 digits becomes "2.80", or "2.8" when trailing zeros are removed; with 0 digits
  // it becomes "2", point included in the cut.
  if (text.size() - point - 1 > digits)
    text.truncate(digits == 0 ? point : point + 1 + digits);
  // After a cut to 0 digits no point is left, and zeros before the point must stay.
  if (!remove_trailing_zeros || !text.contains(QLatin1Char('.')))
    return text;
  while (text.endsWith(QLatin1Char('0')))
    text.chop(1);
  if (text.endsWith(QLatin1Char('.')))
    text.chop(1);
  return text;
}

QString name_composer::fixup_dot_comma(QString text, bool use_comma)
{
  // Both ways: comma mode turns every point into a comma, otherwise every comma becomes a point.
  return use_comma ? text.replace(QLatin1Char('.'), QLatin1Char(',')) : text.replace(QLatin1Char(','), QLatin1Char('.'));
}

QString name_composer::apply_pairs(const QString& name, const QList<presets_model::replacement_block_type>& pairs,
                                   bool in_extension)
{
  const int last_dot = name.lastIndexOf(QLatin1Char('.'));
  // Without a dot the whole name is scanned; otherwise the extension, from the last dot on, is
  // kept unless the settings allow replacing in it.
  const int protected_from = (!in_extension && last_dot >= 0) ? last_dot : name.size();
  QString result;
  result.reserve(name.size() + 16);
  int pos = 0;
  while (pos < protected_from) {
    const QStringRef rest = name.midRef(pos);
    // At each position the first pair in list order that matches wins. An empty search text is
    // skipped, because it would match without moving pos and the loop would never end.
    const auto match = std::find_if(pairs.cbegin(), pairs.cend(), [&rest](const auto& pair) {
      return !pair.first.isEmpty() && rest.startsWith(pair.first);
    });
    if (match == pairs.cend()) {
      result += name.at(pos++);
    } else {
      // Replaced text is not scanned again. With pairs ("IMG", "Photo") and ("jpg", "x"),
      // "IMG_1.jpg" becomes "Photo_1.jpg".
      result += match->second;
      pos += match->first.size();
    }
  }
  // A match that starts before the dot may reach past it; whatever follows pos is copied
  // unchanged.
  if (pos < name.size())
    result += name.midRef(pos);
  return result;
}

QString name_composer::file_context::tag(const QString& key) const
{
  // The flag, not the pointer, marks the lookup as done, so a file without metadata is looked up
  // only once.
  if (!tags_fetched) {
    tags = exif_cache::instance()->get_shared_tags(path);
    tags_fetched = true;
  }
  // Without metadata every key gives an empty value.
  if (!tags)
    return {};
  const auto it = tags->find(key);
  return it == tags->end() ? QString() : it->second;
}

namespace
{
// As QFileInfo's completeBaseName and suffix of a file name, without building a QFileInfo
// for every row.
void split_file_name(const QString& file_name, QString& base_name, QString& suffix)
{
  const int start = file_name.lastIndexOf(QLatin1Char('/')) + 1;
  const int dot = file_name.lastIndexOf(QLatin1Char('.'));
  // No dot after the last slash: all of it is the base name and the suffix keeps what the caller
  // passed. "dir/a.b.jpg" gives "a.b" and "jpg"; ".hidden" gives "" and "hidden".
  if (dot < start) {
    base_name = file_name.mid(start);
    return;
  }
  base_name = file_name.mid(start, dot - start);
  suffix = file_name.mid(dot + 1);
}
}

QString name_composer::compose(const QString& file_name, const QString& path, int row) const
{
  file_context file{path, {}, {}, row, {}, false};
  split_file_name(file_name, file.base_name, file.suffix);
  QString name;
  name.reserve(file_name.size() + 64);
  QString extension;
  for (const block_values& block : blocks) {
    // Extension blocks add nothing where they stand. The first one seeds the extension from the
    // old suffix and each one applies its rule to the result, which always goes at the end.
    // Without an extension block the new name has none.
    if (block.kind == filename_block_kind::extension) {
      if (extension.isEmpty())
        extension = file.suffix;
      apply_extension_rule(block.code, extension);
    } else {
      name += piece(block, file);
    }
  }
  // An empty extension adds no lone dot.
  if (!extension.isEmpty()) {
    name += QLatin1Char('.');
    name += extension;
  }
  // The pairs see the whole composed name, so they can also change text that came from blocks.
  return apply_pairs(name, options.replacement_blocks, format.replace_in_file_extension);
}

QString name_composer::piece(const block_values& block, const file_context& file) const
{
  const int code = block.code;
  switch (block.kind) {
  case filename_block_kind::text:
    return block.text;
  case filename_block_kind::number:
    return counter(block, file.row);
  case filename_block_kind::current_name:
    return current_name_piece(code, file.base_name);
  case filename_block_kind::date:
    return date_piece(code, file);
  case filename_block_kind::time:
    return time_piece(code, file);
  case filename_block_kind::filler:
    return filler(code);
  case filename_block_kind::exif:
    return exif_piece(code, file);
  default:
    // The extension kind and any unknown kind give nothing here.
    return {};
  }
}

// Computed in 64 bits so that no start, interval and row can overflow.
QString name_composer::counter(const block_values& block, int row)
{
  // With start 7, width 3, interval 2 and row 4 the value is 15, shown as "015". A longer number
  // is not cut: 1234 stays "1234".
  const qint64 n = block.start + block.interval * row;
  return QString::number(n).rightJustified(block.width, QLatin1Char('0'));
}

QString name_composer::current_name_piece(int code, const QString& base_name)
{
  // Code 1 keeps the base name, 2 keeps its non-digits and 3 its digits: "IMG_0042" gives "IMG_"
  // or "0042". Other codes give nothing.
  if (code == 1)
    return base_name;
  if (code != 2 && code != 3)
    return {};
  const bool keep_digits = code == 3;
  QString piece;
  for (const QChar c : base_name)
    if (c.isDigit() == keep_digits)
      piece += c;
  return piece;
}

QString name_composer::clean(const QString& text) const
{
  return sanitize(text, format.replace_invalid_with);
}

QString name_composer::date_piece(int code, const file_context& file) const
{
  // Each part is cleaned before joining. A missing tag gives an empty part, so the separators can
  // remain alone, as in "--".
  const QString day = clean(file.tag(QStringLiteral("rec_day")));
  const QString month = clean(file.tag(QStringLiteral("rec_month")));
  const QString year = clean(file.tag(QStringLiteral("rec_year")));
  switch (code) {
  case 1: return day;
  case 2: return month;
  case 3: return year;
  case 4: return joined(QLatin1Char('-'), {&year, &month, &day});
  case 5: return joined(QLatin1Char('-'), {&day, &month, &year});
  case 6: return joined(QLatin1Char('_'), {&year, &month, &day});
  case 7: return joined(QLatin1Char('_'), {&day, &month, &year});
  case 8: return joined(QLatin1Char('.'), {&year, &month, &day});
  case 9: return joined(QLatin1Char('.'), {&day, &month, &year});
  // The year from its third character on: "2024" gives "24".
  case 10: return year.mid(2);
  default: return {};
  }
}

QString name_composer::time_piece(int code, const file_context& file) const
{
  const QString hour = clean(file.tag(QStringLiteral("rec_hour")));
  const QString minute = clean(file.tag(QStringLiteral("rec_minute")));
  switch (code) {
  case 1: return hour;
  case 2: return minute;
  // The second is read only for the code that shows it alone.
  case 3: return clean(file.tag(QStringLiteral("rec_second")));
  case 4: return joined(QLatin1Char('-'), {&hour, &minute});
  case 5: return joined(QLatin1Char('_'), {&hour, &minute});
  case 6: return joined(QLatin1Char('.'), {&hour, &minute});
  default: return {};
  }
}

QString name_composer::exif_piece(int code, const file_context& file) const
{
  const auto decimal = [&](const char* key, bool remove_zeros, bool comma) {
    // Cleaned first, then cut at the point, then the point turned into a comma if asked. The cut
    // needs the point still in place.
    return fixup_dot_comma(cut_to_decimal_places(clean(file.tag(QLatin1String(key))), format.decimal_digits, remove_zeros),
                           comma);
  };
  const QString width = file.tag(QStringLiteral("image_w"));
  const QString height = file.tag(QStringLiteral("image_h"));
  const bool has_size = !width.isEmpty() && !height.isEmpty();
  switch (code) {
  case 1:
    return decimal("fstop", format.fstop_remove_trailing_zeros, format.fstop_use_comma);
  case 2: {
    const QString iso = clean(file.tag(QStringLiteral("iso")));
    // These two ISO values give an empty piece.
    return iso == QLatin1String("FFFF") || iso == QLatin1String("65535") ? QString() : iso;
  }
  case 3:
    return decimal("focal_length", format.focal_length_remove_trailing_zeros, format.focal_length_use_comma);
  case 4:
    return clean(file.tag(QStringLiteral("lens")));
  case 5:
    return clean(file.tag(QStringLiteral("camera")));
  case 6:
    // toInt normalises both numbers: "6000" and "4000" give "6000x4000".
    return has_size ? QString::number(width.toInt()) + QLatin1Char('x') + QString::number(height.toInt()) : QString();
  case 7:
    // Megapixels with two decimals: 6000 x 4000 gives "24.00".
    return has_size ? QString::number(double(float(width.toInt()) * float(height.toInt())) / 1000000.0, 'f', 2)
                    : QString();
  case 8:
    if (format.fractional_shutter_speed)
      return clean(file.tag(QStringLiteral("shutter_speed_fractional"))
                       .replace(QLatin1Char('/'), format.fractional_shutter_speed_char));
    // The decimal shutter speed never drops trailing zeros.
    return decimal("shutter_speed_decimal", false, format.shutter_speed_use_comma);
  case 9:
    return clean(file.tag(QStringLiteral("user_comment")));
  default:
    return {};
  }
}

void name_composer::apply_extension_rule(int code, QString& extension)
{
  switch (code) {
  case 2: extension = extension.toUpper(); break;
  case 3: extension = extension.toLower(); break;
  // The match is case-insensitive but the replacement is lower case: "JPEG" becomes "jpg".
  case 4: extension.replace(QLatin1String("jpeg"), QLatin1String("jpg"), Qt::CaseInsensitive); break;
  // "jpeg" holds no "jpg", so an extension that is already "jpeg" is not doubled.
  case 5: extension.replace(QLatin1String("jpg"), QLatin1String("jpeg"), Qt::CaseInsensitive); break;
  case 6: extension.replace(QLatin1String("tiff"), QLatin1String("tif"), Qt::CaseInsensitive); break;
  case 7:
    // The lookahead keeps "tiff" from becoming "tifff".
    extension.replace(QRegularExpression(QStringLiteral("tif(?!f)"), QRegularExpression::CaseInsensitiveOption),
                      QStringLiteral("tiff"));
    break;
  // Code 1 and unknown codes leave the extension as it is.
  default: break;
  }
}
