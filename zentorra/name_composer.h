#pragma once
#include "presets_model.h"

#include "orv/exif_tag_map.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QSettings;

// How metadata values are written into new names: the settings keys of the same names.
struct name_format_settings
{
  bool fstop_use_comma = false;
  bool fstop_remove_trailing_zeros = false;
  bool focal_length_use_comma = false;
  bool focal_length_remove_trailing_zeros = false;
  bool fractional_shutter_speed = true;
  QString fractional_shutter_speed_char = QStringLiteral("_");
  bool shutter_speed_use_comma = false;
  int decimal_digits = 8;
  // Never holds a character that file names must not hold (such a setting counts as empty).
  QString replace_invalid_with;
  bool replace_in_file_extension = false;

  // The settings that composing with these options needs.
  static name_format_settings read(const QSettings& settings, const presets_model::preset_type& options);
  // The exif_* keys of metadata blocks, apart from the replacement.
  void read_metadata_keys(const QSettings& settings);
  void read_replacement(const QSettings& settings);
};

// Composes the new name of one file from a preset's blocks and pairs. The file's metadata is
// taken from the store at most once, and only when a block needs it.
class name_composer
{
public:
  name_composer(const presets_model::preset_type& options, const name_format_settings& format);

  // New name (with extension, without folder) of the file `file_name` at `path`, shown in
  // the given proxy row (the counter counts with it).
  QString compose(const QString& file_name, const QString& path, int row) const;

  // The nine characters that file names must not hold.
  static const QString& forbidden_characters();
  static QString sanitize(QString text, const QString& replacement);
  static QString cut_to_decimal_places(QString text, int digits, bool remove_trailing_zeros);
  static QString fixup_dot_comma(QString text, bool use_comma);
  // Search-and-replace pass: pairs in order at each position, never over replaced text;
  // from the last '.' on only when `in_extension` is true. Empty search texts are skipped.
  static QString apply_pairs(const QString& name, const QList<presets_model::replacement_block_type>& pairs,
                             bool in_extension);

private:
  struct file_context
  {
    const QString& path;
    QString base_name;
    QString suffix;
    int row;
    mutable std::shared_ptr<const orv::exif_tag_map> tags;
    mutable bool tags_fetched = false;
    QString tag(const QString& path_key) const;
  };

  // A block's value read once per composer instead of once per row.
  struct block_values
  {
    int kind = 0;
    int code = 0;    // sub-code; 0 when the value is not a number
    QString text;    // text blocks
    qint64 start = 0; // counters: start number, interval and the start text's length
    qint64 interval = 0;
    int width = 0;
  };
  static block_values values_of(const presets_model::filename_block_type& block);

  QString piece(const block_values& block, const file_context& file) const;
  static QString counter(const block_values& block, int row);
  QString date_piece(int code, const file_context& file) const;
  QString time_piece(int code, const file_context& file) const;
  QString exif_piece(int code, const file_context& file) const;
  QString clean(const QString& text) const;
  static QString current_name_piece(int code, const QString& base_name);
  static void apply_extension_rule(int code, QString& extension);

  const presets_model::preset_type& options;
  const name_format_settings& format;
  std::vector<block_values> blocks;
};
