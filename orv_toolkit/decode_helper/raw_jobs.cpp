// LibRaw's jobs: the only file of the helper that calls LibRaw (FreeImage.h and libraw.h don't
// go into one file).
#include "decode_helper/jobs.h"
#include "decode_helper/libraw_decode.h"
#include "orv/decode_helper_protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orv
{
namespace
{

// The heap LibRaw will work in, made whole at once: in the fresh worker every page of it would
// otherwise be faulted in one at a time, which costs far more (on a virtual machine above all)
// than LibRaw's own work on it. Every block then comes from it, LibRaw's threads' too, and none
// is given back, however large the heap (-1: never trimmed, past 2 GB too); raw_decode_peak_bytes
// counts what that leaves it at.
void make_heap(std::uint64_t bytes)
{
  if (bytes == 0 || bytes > SIZE_MAX / 2)
    return;
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  void* block = std::malloc(std::size_t(bytes));
  if (!block)
    return;
  const long page = sysconf(_SC_PAGESIZE);
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + std::uintptr_t(page) - 1) & ~std::uintptr_t(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + std::size_t(bytes)) & ~std::uintptr_t(page - 1);
  if (end > start)
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  std::free(block);
}

// What else a decode maps beside its heap, its picture and its team (libgomp's own, the reply,
// malloc's slack), within the user's address-space limit.
constexpr std::uint64_t address_space_room = std::uint64_t(64) << 20;

// LibRaw's OpenMP team fitted to what the user's address-space limit leaves beside what the
// worker maps already, the heap and the picture: each thread maps its stack and AHD's tile, and
// past the limit a thread that can't start ends the worker (libgomp exits) and a tile that can't
// be had aborts it (LibRaw throws out of the team). A team of one runs on the worker's own thread;
// where not even that fits, the decode is refused before anything is allocated.
std::string fit_team(std::uint64_t peak, std::uint64_t picture_bytes)
{
  const std::uint64_t limit = address_space_limit();
  if (limit == 0)
    return {};
  const std::uint64_t held = held_bytes("VmSize"), thread = raw_decode_thread_bytes();
  const std::uint64_t needed = peak + in_huge_pages(std::size_t(picture_bytes)) + address_space_room;
  if (held + needed + thread > limit)
    return "it needs " + megabytes_text(needed + thread) + " at LibRaw's peak with its picture and one thread, more " +
           "than the " + megabytes_text(limit - std::min(held, limit)) + " " + address_space_limit_named() + " leaves";
  const std::uint64_t fits = (limit - held - needed) / thread;
  omp_set_num_threads(int(std::min<std::uint64_t>(fits, std::uint64_t(omp_get_max_threads()))));
  return {};
}

// Before LibRaw unpacks: its team fitted, then its heap made. Empty when it may go on.
std::string prepare_unpack(std::uint64_t peak, std::uint64_t picture_bytes)
{
  std::string why = fit_team(peak, picture_bytes);
  if (why.empty())
    make_heap(peak);
  return why;
}

// The picture from the output's start, top row first, rows of width x 6 bytes, then the profile:
// "ok <width> <height> <profile bytes>". LibRaw's team has at most `threads` (0: OpenMP's own).
std::string decode(const unsigned char* data, std::size_t size, int flags, int threads, int output_fd)
{
  if (threads > 0)
    omp_set_num_threads(std::min(threads, omp_get_max_threads()));
  output_pixels picture;
  std::uint64_t picture_bytes = 0;
  const raw_decode_result result = decode_with_libraw(data, size, flags, [&](int width, int height) {
    picture_bytes = std::uint64_t(width) * std::uint64_t(height) * 6;
    if (!picture.make(output_fd, picture_bytes))
      return raw_target{};
    return raw_target{picture.bytes(), std::ptrdiff_t(width) * 6};
  }, prepare_unpack);
  if (!result.ok)
    return "no " + result.refusal;
  if (!picture.hand_over())
    return "no the picture can't be handed over";
  const auto& profile = result.icc_profile;
  if (!write_all_at(output_fd, profile.data(), profile.size(), picture_bytes))
    return "no the colour profile can't be handed over";
  return "ok " + std::to_string(result.width) + ' ' + std::to_string(result.height) + ' ' +
         std::to_string(profile.size());
}

// "ok <photosites across> <photosites down>" when LibRaw opens the data as a camera file.
std::string identify(const unsigned char* data, std::size_t size)
{
  raw_dimensions dimensions;
  if (!libraw_opens(data, size, &dimensions))
    return "no unknown format";
  return "ok " + std::to_string(dimensions.raw_width) + ' ' + std::to_string(dimensions.raw_height);
}
}

// "raw-decode <flags> [<most threads>]": the program asks for fewer threads where a team could
// not be started.
std::string run_raw_job(const std::string& job, const std::vector<std::string>& arguments, const unsigned char* data,
                        std::size_t size, int output_fd)
{
  std::uint64_t flags = 0, threads = 0;
  if (job == "raw-identify" && arguments.empty())
    return identify(data, size);
  if (job == "raw-decode" && (arguments.size() == 1 || arguments.size() == 2) && parse_decimal(arguments[0], flags) &&
      flags <= 0xFFFF && (arguments.size() == 1 || (parse_decimal(arguments[1], threads) && threads <= 4096)))
    return decode(data, size, int(flags), int(threads), output_fd);
  return "no unknown job";
}
}
