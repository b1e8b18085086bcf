#pragma once
#include "orv/exif_tag_map.h"

#include <QString>

#include <string>

// Turns ExifTool's tags of one file (bare tag names, printed values) into the metadata
// store's internal keys. Pure functions over maps; the only outside input read is the
// file's last-modified time when the recording date or time is missing.
struct exif_tag_mapping
{
  // Every internal key of the file, has_data = "true" included.
  static orv::exif_tag_map internal_keys(const QString& path, const orv::exif_tag_map& tags);

  // rec_year .. rec_second from DateTimeOriginal ("YYYY:MM:DD HH:MM:SS"); each section keeps
  // only its leading digits. Missing parts come from the file's last modification.
  static void parse_recording_date_time(orv::exif_tag_map& keys, const QString& path, const QString& date_text);
  static void set_recording_date_from_file(orv::exif_tag_map& keys, const QString& path);
  static void set_recording_time_from_file(orv::exif_tag_map& keys, const QString& path);
  // The twelve metadata keys (fstop .. user_comment), empty when their tags are absent.
  static void map_exif_tags(orv::exif_tag_map& keys, const orv::exif_tag_map& tags);

  // The text without the token at its start and then without the token at its end.
  static QString strip_token(QString text, const QString& token);
  // Exact decimal expansion of the float, without trailing zeros, with a '.' point.
  static std::string float_to_string(float value);
};
