/*
 * Wraps decode_raw so its pixels land straight in a FreeImage bitmap: the decoder calls the target
 * callback once it knows the size, and the filled bitmap is then flipped and given the file's ICC
 * profile.
 */
#include "orv/freeimage_raw.h"

#include "orv/raw_decoder.h"

#include <FreeImage.h>

namespace orv
{
FIBITMAP* freeimage_load_raw(const unsigned char* data, std::size_t size, int flags, std::string* refusal,
                             const std::string& subject)
{
  FIBITMAP* bitmap = nullptr;
  // Allocates the bitmap lazily; when allocation fails, an empty raw_target is handed back to the
  // decoder.
  const auto target = [&bitmap](int width, int height) {
    bitmap = FreeImage_AllocateT(FIT_RGB16, width, height);
    if (!bitmap)
      return raw_target{};
    return raw_target{FreeImage_GetBits(bitmap), std::ptrdiff_t(FreeImage_GetPitch(bitmap))};
  };
  const raw_decode_result result = decode_raw(data, size, flags, target, subject);
  // An empty refusal is reported as missing pixel memory, and any bitmap already allocated is
  // unloaded.
  if (!result.ok) {
    if (refusal)
      *refusal = result.refusal.empty() ? std::string("no memory for the pixels") : result.refusal;
    FreeImage_Unload(bitmap);
    return nullptr;
  }
  // The decoder wrote the top row first; FreeImage keeps the bottom row first.
  FreeImage_FlipVertical(bitmap);
  if (!result.icc_profile.empty())
    FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(result.icc_profile.data()),
                               long(result.icc_profile.size()));
  return bitmap;
}
}
