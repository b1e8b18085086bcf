#pragma once
// Helpers shared by the FreeImage store's files (profiles, loading, saving); not for users.
#include "orv/save_libraries.h"

#include <QByteArray>

#include <string>
#include <vector>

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
// A Little CMS profile opened from `bytes`, owned by the caller; null when it won't open, or
// when its pipelines would cost Little CMS more than icc_profile_refusal allows (then `why`,
// if given, says so).
void* open_profile(const QByteArray& bytes, std::string* why = nullptr);
// The file image_freeimage::save writes for `path` (whose suffix picks the format when `format`
// is empty), in memory; empty when it can't be written.
std::vector<unsigned char> encode_bitmap(const image_freeimage& image, const QString& path, int quality,
                                         save_libraries library, const QString& format);
}
