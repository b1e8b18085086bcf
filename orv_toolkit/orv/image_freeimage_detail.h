#pragma once
// Helpers shared by the FreeImage store's files (profiles, loading, saving); not for users.
#include "orv/save_libraries.h"

#include <QByteArray>

class QString;
struct FIBITMAP;

namespace orv
{
class image_freeimage;
}

namespace orv::detail
{
// A copy of the bitmap's embedded ICC profile bytes; empty when it has none.
QByteArray embedded_icc_bytes(FIBITMAP* bitmap);
// Embeds a copy of `bytes` (empty removes the embedded profile); a null bitmap is ignored.
void embed_icc_bytes(FIBITMAP* bitmap, const QByteArray& bytes);
// The serialised form of a Little CMS profile; empty for null or on failure.
QByteArray profile_bytes(void* profile);
// A Little CMS profile opened from `bytes`, owned by the caller; null when it won't open.
void* open_profile(const QByteArray& bytes);
// image_freeimage::save straight into `path`, for callers that put the file in place themselves.
bool write_bitmap(const image_freeimage& image, const QString& path, int quality, save_libraries library,
                  const QString& format);
}
