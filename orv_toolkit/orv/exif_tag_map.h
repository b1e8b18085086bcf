#pragma once
#include <QString>
#include <map>

namespace orv
{
// Tag name to value text: ExifTool's tag names in a reply, the internal keys in the
// metadata store.
using exif_tag_map = std::map<QString, QString>;
}
