/*
 * Reads the size a file declares for a given header format by handing the bytes to that format's
 * reader, then adds to the reader's decode work the work of passing over the declared rows. Empty
 * or null data returns nothing before any reader runs.
 */
#include "orv/image_header_size.h"

#include "orv/image_size/reader.h"

namespace orv
{
namespace
{
// Picks the reader for one format; the result is whatever that reader found, including empty when
// it rejects the header.
std::optional<declared_size> sized(header_format format, const image_size::bytes& b)
{
  using namespace image_size;
  switch (format) {
  case header_format::dds: return dds_size(b);
  case header_format::sgi: return sgi_size(b);
  case header_format::j2k: return j2k_size(b);
  case header_format::jp2: return jp2_size(b);
  case header_format::iff: return iff_size(b);
  case header_format::gif: return gif_size(b);
  case header_format::xbm: return xbm_size(b);
  case header_format::tiff: return tiff_size(b);
  case header_format::bmp: return bmp_size(b);
  case header_format::pnm: return pnm_size(b);
  case header_format::pfm: return pfm_size(b);
  case header_format::tga: return tga_size(b);
  case header_format::pcx: return pcx_size(b);
  case header_format::ras: return ras_size(b);
  case header_format::wbmp: return wbmp_size(b);
  case header_format::hdr: return hdr_size(b);
  case header_format::cut: return cut_size(b);
  case header_format::xpm: return xpm_size(b);
  case header_format::koala: return koala_size(b);
  case header_format::pcd: return pcd_size(b);
  case header_format::jpeg: return jpeg_size(b);
  case header_format::png: return png_size(b);
  case header_format::ico: return ico_size(b);
  case header_format::webp: return webp_size(b);
  case header_format::psd: return psd_size(b);
  }
  // Reached only for a value outside the listed enumerators, since each enumerator returns above.
  return std::nullopt;
}
}

std::optional<declared_size> read_declared_size(header_format format, const unsigned char* data, std::size_t size)
{
  if (!data || size == 0) // nothing to read: the readers never see an empty range
    return std::nullopt;
  auto declared = sized(format, image_size::bytes{data, size});
  if (declared)
    declared->decode_work = added_bytes(declared->decode_work, image_size::rows_work(declared->height));
  return declared;
}
}
