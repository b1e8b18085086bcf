// The writable-tag filter of the ExifTool client.
#include "orv/exiftool.h"

#include "orv/exiftool_data.h"

#include <QStringList>

#include <algorithm>

namespace
{
// Built once on first call and returned by reference; these names leave the result only when
// keep_filename is false.
const QStringList& location_tags()
{
  static const QStringList tags{QStringLiteral("FileName"), QStringLiteral("Directory")};
  return tags;
}

// Removed from every result, whatever keep_filename says.
const QStringList& look_tags()
{
  static const QStringList tags{
      QStringLiteral("LookAmount"), QStringLiteral("LookGroup"), QStringLiteral("LookName"),
      QStringLiteral("LookParametersCameraProfile"), QStringLiteral("LookParametersConvertToGrayscale"),
      QStringLiteral("LookParametersLookTable"), QStringLiteral("LookParametersProcessVersion"),
      QStringLiteral("LookParametersToneCurvePV2012"), QStringLiteral("LookParametersToneCurvePV2012Blue"),
      QStringLiteral("LookParametersToneCurvePV2012Green"), QStringLiteral("LookParametersToneCurvePV2012Red"),
      QStringLiteral("LookParametersVersion"), QStringLiteral("LookSupportsAmount"),
      QStringLiteral("LookSupportsMonochrome"), QStringLiteral("LookSupportsOutputReferred"),
      QStringLiteral("LookUuid"), QStringLiteral("OverrideLookVignette")};
  return tags;
}

bool is_forbidden(const QString& key)
{
  // The binary search holds only if forbidden_tags is sorted in the byte order that
  // std::string_view compares, which is why the key is converted to UTF-8. A key is looked up as
  // it stands, so "EXIF:Software" matches only if the table holds that exact spelling.
  const auto& table = orv::exiftool_data::forbidden_tags;
  const QByteArray utf8 = key.toUtf8();
  return std::binary_search(table.begin(), table.end(), std::string_view(utf8.constData(), size_t(utf8.size())));
}

void remove_all(orv::exif_tag_map& tags, const QStringList& names)
{
  // Erasing a name the map lacks changes nothing, so the lists may name tags that `tags` does not
  // hold.
  for (const QString& name : names)
    tags.erase(name);
}
}

namespace orv
{
exif_tag_map exiftool::remove_nonwriteable_tags(const exif_tag_map& tags, bool keep_filename)
{
  // Looks up each key in the sorted table: the same result as removing every table name,
  // at the cost of the map's size instead of the table's.
  exif_tag_map result;
  for (const auto& entry : tags) {
    if (!is_forbidden(entry.first))
      result.insert(entry);
  }
  remove_all(result, look_tags());
  if (!keep_filename)
    remove_all(result, location_tags());
  // The thumbnail names are dropped in every case, after the table and the lists.
  remove_all(result, {QStringLiteral("ThumbnailLength"), QStringLiteral("ThumbnailOffset"),
                      QStringLiteral("PhotoshopThumbnail")});
  return result;
}
}
