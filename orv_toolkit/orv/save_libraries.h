#pragma once

namespace orv
{
// The writer of a FreeImage-backed image. The QImage-based stores ignore it.
enum class save_libraries : int
{
  freeimage = 0, // FreeImage with per-format options
  fpng = 2,      // the fast PNG encoder, for 32-bit bitmaps (others go through FreeImage)
};
}
