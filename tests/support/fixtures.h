#pragma once
// Test fixtures made at test time: real image files, tagged by the real ExifTool.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QImage;

namespace zt::test
{
struct child_result;

// Writes a w x h image in the format given by the path's suffix; returns false on failure.
bool make_image(const QString& path, int w = 64, int h = 48, QColor colour = QColor(120, 80, 40));

// Writes a w x h JPEG of a pattern that does not compress to nothing; false on failure.
bool write_jpeg(const QString& path, int w, int h);

// Writes a w x h picture of 16 bits a channel (a pattern, as write_jpeg) as a PNG or TIFF, by the
// path's suffix; false on failure.
bool write_deep_image(const QString& path, int w, int h);

// Runs the system's exiftool script with "perl" and `args` (tags are written in place,
// without a backup copy). Returns ExifTool's standard output; empty and a warning on failure.
QString run_exiftool(const QStringList& args);

// Path of the exiftool script found on PATH, or empty.
QString exiftool_script();

// Writes `data` as the whole file at `path`; false on failure.
bool write_file(const QString& path, const QByteArray& data);

// CRC-32 as PNG chunks carry it (over the chunk's type and data).
quint32 png_crc32(const char* data, int size);

// A w x h black 1-bit PNG: a few dozen kilobytes hold 16384 x 16384 pixels.
QByteArray one_bit_png(quint32 w, quint32 h);

// A TIFF field of SHORT (3) or LONG (4) values.
struct tiff_field
{
  quint16 tag;
  quint16 type;
  std::vector<quint32> values;
};

// A little-endian TIFF: `data` from offset 8, then the directories chained in order, each
// followed by its values of more than four bytes. Fields are sorted by tag; fields of one tag
// keep their order.
QByteArray tiff_of(const QByteArray& data, std::vector<std::vector<tiff_field>> directories);

// A grey JPEG-compressed TIFF of w x h pixels in strips of `rows` rows, whose strips all name
// one w x rows baseline stream of mid grey, whole or cut off after its scan header (libjpeg
// then warns of its premature end at every strip), with `tables` Huffman table segments
// (22 bytes each) first, which libjpeg reads again for every strip. The byte counts are
// SHORT where the stream fits them.
QByteArray tiff_of_jpeg_strips(quint32 w, quint32 h, quint32 rows, bool ending_early = false, int tables = 0);

// A grey TIFF of 1 x `strips` pixels in LZW strips of a row that all name one block of about
// `block` bytes: clear codes, then the row's one pixel. libtiff reads the block again for
// every strip, and its LZW decoder walks all of it.
QByteArray tiff_of_lzw_strips(quint32 strips, int block);

// A 142-byte TIFF of 1 x 1 pixel, bilevel or (`rgb`) 8-bit RGB, compressed with JBIG, whose
// one strip is a JBIG header alone declaring 2^31 x 2^31 pixels: JBIG-KIT allocates the
// planes it declares and calls abort() when malloc fails.
QByteArray tiff_of_jbig(bool rgb);

// A 24-bit BMP of w x h (a negative height: top row first), with its pixels when it is small.
QByteArray bmp_declaring(qint32 w, qint32 h);

// A real 8 x 8 baseline JPEG whose frame header is changed to w x h.
QByteArray jpeg_declaring(quint16 w, quint16 h);

// A progressive JPEG of w x h with `components` components, each sampled once, and `scans`
// scans without data: one of the DC coefficients of all components, then ones of the AC
// coefficients of the first.
QByteArray progressive_jpeg(quint16 w, quint16 h, int components, int scans);

// A progressive grey JPEG of w x h whose first AC scan makes `nonzero` coefficients of every
// block nonzero (1 to 63), followed by refinement scans of the AC coefficients, `scans` in all
// (past 15, the last bit is refined again): each a run of ended blocks that carries a
// correction bit for every nonzero coefficient.
QByteArray progressive_jpeg_refined(quint16 w, quint16 h, int scans, int nonzero);

// An RGB TIFF of `strips` WebP strips of 8 x 8 pixels that all name one red 8 x 8 picture.
QByteArray tiff_of_webp_strips(quint32 strips);

// A w x h RGB TIFF stored uncompressed in tiles of `tile` x `tile` pixels (a multiple of
// 16), every byte 0x80.
QByteArray tiled_tiff(quint32 w, quint32 h, quint32 tile);

// Data rows of small files whose headers declare images far past the decode limit, in the
// columns "name" (a file name with the format's suffix) and "data": "bmp" (50000 x 50000,
// 24-bit, 7.5 GB), "tiff" (60000 x 60000 grey), "jpeg" (65000 x 65000) and "one_bit_png"
// (16384 x 16384, 1.07 GB as RGBA); and TIFFs of few pixels whose decoders' buffers pass
// the limit: "tiff_huge_tile" (16 x 16 in one deflated 20480 x 20480 RGB tile, 1.26 GB)
// and "tiff_strip_of_many_samples" (600 x 600 grey, 8193 samples a pixel in one strip,
// 2.95 GB).
void add_oversized_image_rows();

// Data rows of small files whose decoders hold or pass over far more than their pictures, in
// the columns "name" and "data": progressive JPEGs of 15800 x 15800 without scan data, whose
// coefficients take 1.5 GB with three components ("progressive_3_components") and 2 GB with
// four; a JPEG of 8000 x 8000 grey pixels with 500 scans without data, each a pass over 128 MB
// of coefficients ("empty_scans"); 8 x 8 JPEGs with 100000 comment segments before the scan
// and after it, which libjpeg keeps in a list it walks to append each ("kept_segments",
// "kept_segments_after_scan"); a TIFF of 8 x 8 whose 4000 tags each name its one megabyte,
// 4 GB as libtiff keeps them ("tiff_tags_sharing_a_block"); a PNG of 8 x 8 whose image data
// inflates on past its rows to 1 GB ("png_data_past_rows"); TIFFs of 2.4 million JPEG strips
// naming one stream, whole or ending early (tiff_of_jpeg_strips: "tiff_jpeg_strips",
// "tiff_jpeg_strips_ending_early"); tiff_of_webp_strips's TIFF of 700,000 strips, which
// libtiff sets its codec up for one by one ("tiff_webp_strips"), a TIFF of 1 x 90,000,000 grey
// pixels in 11 KB, each row a decoder's step ("tall_tiff"); `beyond_jpeg`, files of other
// formats: a TIFF of 10000 x 10000 whose one strip is such a progressive JPEG, 600 MB of
// coefficients beside 700 MB of picture and strip ("progressive_jpeg_in_tiff_strip"),
// j2k_layered's codestreams of one tile and of 2 x 2 (86 and 140 bytes, 275,000 packet headers
// a tile), the first in a JP2 file, pcx_rows's header of 2 x 65535 pixels in rows of 3 x 65535
// bytes, a GIF whose screen is 16383 x 16383 around a frame of 1 x 1, the PNG past its rows
// in an icon, and a PGM header of 1 x 90,000,000 pixels without data ("tall_pgm"); loops a small
// file lengthens: PNGs whose image data inflates to 8.7 GB past rows that allow its size (one
// also in an icon), a GIF frame of clear codes, one of long LZW strings walked over and over, an
// IFF of 200 bitmap headers, an SGI image whose rows all name one megabyte of zeros.
void add_hostile_decode_rows(bool beyond_jpeg = true);

// A GIF whose screen is screen_w x screen_h and whose single image is w x h at (left, top),
// with one pixel of data.
QByteArray gif_declaring(quint16 screen_w, quint16 screen_h, quint16 w, quint16 h, quint16 left = 0, quint16 top = 0);

// A GIF of one w x h frame, grey, whose image data holds `codes` (each at the size the
// decoders' table has grown to; with the minimum code size).
QByteArray gif_of_codes(quint16 w, quint16 h, unsigned minimum, const std::vector<quint32>& codes);
// LZW codes (minimum code size 8) for a frame of a pixel that Qt walks through long strings:
// a chain of 3,838 table entries, then `repeats` codes of its last one (3,838 steps each).
// With `past_table`, the chain begins with a code past the table's end.
std::vector<quint32> lzw_long_strings(int repeats, bool past_table = false);
// The LZW codes a GIF encoder writes for 8-bit `indices` (minimum code size 8): a clear code
// first and whenever the table is full, the end code last.
std::vector<quint32> lzw_encoded(const QByteArray& indices);
// A w x h GIF of grey bands with noise, as a photo reduced to a palette compresses.
QByteArray gif_photo(quint16 w, quint16 h);
// A run-length encoded SGI image of w x h and that many channels: each row in runs and literal
// pieces of 16 pixels.
QByteArray sgi_rle(quint16 w, quint16 h, quint16 channels);
// A run-length encoded SGI image of 1 x `rows` grey pixels whose rows all start at `zeros` zero
// bytes before their one packet.
QByteArray sgi_rows_of_one_run(quint16 rows, int zeros);
// An uncompressed IFF ILBM of w x h in 8 planes, with a grey palette.
QByteArray ilbm_of(quint16 w, quint16 h);
// An IFF ILBM of `count` headers of w x h and no body.
QByteArray ilbm_headers(int count, quint16 w, quint16 h);

// A PNG of w x h black RGB pixels whose one zlib stream goes on past the rows with 64 KB and
// `segments` times 16 MB of zeros, which libpng inflates to the stream's end.
QByteArray png_inflating_past_rows(quint32 w, quint32 h, int segments);

// A PNG header of w x h black RGB pixels whose image data is 64 KB and `segments` times 16 MB
// of zeros, fewer than its rows: inflated to learn how far it inflates.
QByteArray png_of_zeros(quint32 w, quint32 h, int segments);

// A grey `side` x `side` JPEG 2000 codestream of one tile, no decomposition and 4 x 4
// code-blocks in one packet, whose first code-block names 999 zero bit-planes: OpenJPEG then
// walks its tag tree a thousand times for every other code-block, on 6 bits of header each.
QByteArray j2k_zero_bit_planes(quint32 side);

// A JPEG 2000 codestream of tiles_across x tiles_across grey tiles of 128 x 128, coded in 10
// levels, `layers` layers, one precinct a resolution and SOP markers before packets, each
// tile a tile-part of four zero bytes: every packet header OpenJPEG reads says its packet is
// empty and misses its SOP marker.
QByteArray j2k_layered(quint32 tiles_across, quint16 layers);

// A JP2 file of a w x h grey image around `codestream`.
QByteArray jp2_of(const QByteArray& codestream, quint32 w, quint32 h);

// A run-length encoded PCX header of w x h pixels of `planes` planes of 8 bits, in rows of
// `bytes_per_line` bytes a plane, without data.
QByteArray pcx_rows(quint16 w, quint16 h, quint16 bytes_per_line, char planes);

// `image` as a file of `format` (Qt's writer), in memory.
QByteArray saved_as(const QImage& image, const char* format);

// Writes `data` as the file at `path` and runs this test executable's child mode `mode` on it
// ("<exe> --child <mode> <path>") with a time budget of 10 s: a refusal takes milliseconds, a
// decode it misses runs on for seconds and is killed (a crash). Unwritable: exit code -1.
child_result run_child_on_file(const QString& mode, const QString& path, const QByteArray& data);

// A real 8 x 8 JPEG whose frame header is changed to w x h.
QByteArray jpeg_declaring(quint16 w, quint16 h);

// Files that carry other images, for the thumbnails and icons their decoders decode too:
// an 8 x 8 JPEG with `exif` (a TIFF block) in its APP1 segment; a little-endian EXIF block
// whose IFD1 names `jpeg` as its thumbnail; an 8 x 8 WebP with `exif` in its EXIF chunk; a
// PSD thumbnail resource holding `jpeg`, an EXIF resource holding `exif`, and a raw 8-bit RGB
// PSD of w x h with those `resources`; an 8 x 8 PNG with `count` zTXt chunks that each
// inflate to `inflated` bytes; an icon file whose one entry, of w x h in the directory, holds
// `image`; a JNG whose header declares w x h, with a 16 x 16 JPEG and an alpha plane of a few
// rows.
QByteArray jpeg_with_exif(const QByteArray& exif);
// (The thumbnail's range in IFD1 may be given: `offset`, and `length`, 0 for the JPEG's own.)
QByteArray exif_with_thumbnail(const QByteArray& jpeg, quint32 offset = 44, quint32 length = 0);
QByteArray webp_with_exif(const QByteArray& exif);
QByteArray psd_thumbnail(const QByteArray& jpeg);
QByteArray psd_exif(const QByteArray& exif);
QByteArray psd_of(quint32 w, quint32 h, const QByteArray& resources = QByteArray());
QByteArray png_with_compressed_texts(int count, int inflated);
// A black w x h PNG of that colour type and depth (a palette of 16 entries, all transparent but
// the first, for type 3), Adam7-interlaced or not, with `chunks` (whole chunks) before IDAT.
QByteArray png_of(int colour, int depth, quint32 w, quint32 h, bool interlaced = false, const QByteArray& chunks = {});
// A PNG chunk of that type and data.
QByteArray png_chunk(const char* type, const QByteArray& data);
QByteArray ico_of(const QByteArray& image, quint8 w, quint8 h);
QByteArray jng_declaring(quint32 w, quint32 h);

// Tags that all name one block of data, which libtiff and FreeImage copy for each: an 8 x 8
// grey TIFF with `tags` UNDEFINED fields from `first_tag` on (above its own), each `block` (at
// offset 8, the pixels its first 64 bytes); a little-endian EXIF block of `size` bytes whose
// IFD0 holds as many unknown UNDEFINED entries from `first_tag` on as fit, each the whole
// block, or (`in_maker_note`) holds only an Olympus maker note whose directory holds those
// entries; an 8 x 8 JPEG with each of `exif` in an APP1 segment of its own.
QByteArray tiff_with_tags_of(const QByteArray& block, quint32 first_tag, quint32 tags);
QByteArray exif_of_shared_values(quint32 first_tag, quint32 size, bool in_maker_note = false);
QByteArray jpeg_with_exif_blocks(const std::vector<QByteArray>& exif);
}
