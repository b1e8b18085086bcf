/*
 * Loads a file by one of several roads, chosen by number, and reports whether it loaded.
 */
#include "load_roads.h"

#include "thumbnail_picture.h"

#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <QImage>

namespace zt::test
{
bool load_on(int road, const QString& path)
{
  // A negative road leaves a negative remainder, which falls to the thumbnail reader.
  switch (road % load_road_count) {
  case 0: return orv::image_unified<orv::image_freeimage>().load(path);
  case 1: return orv::image_unified<orv::image_crossbreed>().load(path);
  default: return !thumbnail::read_image(path).isNull();
  }
}
}
