#pragma once
// The three roads a picture is loaded on, for tests of loads under the user's limits.
#include <QString>

namespace zt::test
{
constexpr int load_road_count = 3;

// One load on road `road` modulo load_road_count: the FreeImage store and the QImage store (both
// the full load, the file's tags read through ExifTool first), and the thumbnail strip's reading.
// True when it gave a picture.
bool load_on(int road, const QString& path);
}
