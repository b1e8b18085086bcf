/*
 * Builds the byte strings that decodes_alike compares to tell a decode through the helper from one
 * in this process: each overload writes what its store holds beside the pixels, so two decodes
 * match only when these bytes are equal. The FreeImage overload gives a header line of numbers,
 * then the ICC profile, then one line per metadata tag; the QImage overload gives format and
 * resolution, the colour space's profile and the image's texts.
 */
#include "image_stores.h"

#include <FreeImage.h>

#include <QColorSpace>

namespace zt::test
{
QByteArray decoded_extras(const orv::image_unified<orv::image_freeimage>& img)
{
  FIBITMAP* bitmap = img.get_bitmap();
  if (!bitmap)
    return {};
  // Pixel type, bits per pixel, dots per metre across and down, the transparent flag and the
  // transparency count, space-separated on one line.
  QByteArray extras = QByteArray::number(int(FreeImage_GetImageType(bitmap))) + ' ' +
                      QByteArray::number(FreeImage_GetBPP(bitmap)) + ' ' +
                      QByteArray::number(FreeImage_GetDotsPerMeterX(bitmap)) + ' ' +
                      QByteArray::number(FreeImage_GetDotsPerMeterY(bitmap)) + ' ' +
                      QByteArray::number(FreeImage_IsTransparent(bitmap)) + ' ' +
                      QByteArray::number(FreeImage_GetTransparencyCount(bitmap)) + '\n';
  if (const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap); icc && icc->data) {
    QByteArray profile(static_cast<const char*>(icc->data), int(icc->size));
    // Only bytes 24 to 35 are zeroed; a profile shorter than 36 bytes is kept whole.
    if (profile.size() >= 36)
      profile.replace(24, 12, QByteArray(12, '\0')); // a profile made for the file carries the time it was made
    extras += profile;
  }
  // Models are walked by number, so every model from FIMD_COMMENTS to FIMD_EXIF_RAW is listed in
  // that order.
  for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model) {
    if (FreeImage_GetMetadataCount(FREE_IMAGE_MDMODEL(model), bitmap) == 0)
      continue; // FreeImage 3.18 hands out the end of an empty model's map as a tag
    FITAG* tag = nullptr;
    FIMETADATA* walk = FreeImage_FindFirstMetadata(FREE_IMAGE_MDMODEL(model), bitmap, &tag);
    // The first tag comes from FindFirst, the rest from FindNext until it returns false; a null
    // tag adds no line.
    for (bool more = walk != nullptr; more; more = FreeImage_FindNextMetadata(walk, &tag))
      if (tag)
        extras += QByteArray::number(model) + ' ' + FreeImage_GetTagKey(tag) + ' ' +
                  QByteArray::number(FreeImage_GetTagType(tag)) + ' ' +
                  QByteArray(static_cast<const char*>(FreeImage_GetTagValue(tag)), int(FreeImage_GetTagLength(tag))) +
                  '\n';
    // The search handle is closed only when one was opened.
    if (walk)
      FreeImage_FindCloseMetadata(walk);
  }
  return extras;
}

QByteArray decoded_extras(const orv::image_unified<orv::image_crossbreed>& img)
{
  const QImage& image = img;
  QByteArray extras = QByteArray::number(int(image.format())) + ' ' + QByteArray::number(image.dotsPerMeterX()) + ' ' +
                      QByteArray::number(image.dotsPerMeterY()) + '\n' + image.colorSpace().iccProfile();
  // One "key=value" line per text, in the order textKeys gives.
  for (const QString& key : image.textKeys())
    extras += key.toUtf8() + '=' + image.text(key).toUtf8() + '\n';
  return extras;
}
}
