// Camera RAW decodes of 12 and 24 MP DNGs with the FreeImage store's flags: through decode_raw,
// LibRaw in its helper process, against the same LibRaw calls run in this process (as the
// decoder ran before it had a helper), in pairs.
//   raw_load_bench [pairs]
//   raw_load_bench --cpu <width> <height>   processor time of one decode of a DNG of that size in
//                                           this process (all LibRaw's threads together)
//   raw_load_bench --repeat <helper|here> <count> <width> <height>   decodes alone, to time or profile
#include "bench_pairs.h"
#include "dng_fixture.h"

#include "orv/decode_helper.h"
#include "orv/raw_decoder.h"
#include "decode_helper/libraw_decode.h"

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr int store_flags = 0x140;

using decoder = std::function<orv::raw_decode_result(const unsigned char*, std::size_t, int, const orv::raw_target_provider&)>;

// LibRaw called in this process, as the decoder ran before it had a helper.
orv::raw_decode_result in_process(const unsigned char* data, std::size_t size, int flags,
                                  const orv::raw_target_provider& target)
{
  return orv::decode_with_libraw(data, size, flags, target);
}

// LibRaw in the decoder helper, as the program decodes.
orv::raw_decode_result through_helper(const unsigned char* data, std::size_t size, int flags,
                                      const orv::raw_target_provider& target)
{
  return orv::decode_raw(data, size, flags, target);
}

// Milliseconds of one decode into a fresh buffer; exits when it fails.
double decode_ms(decoder decode, const std::vector<unsigned char>& dng)
{
  std::vector<unsigned char> pixels;
  bool ok = false;
  const double ms = bench::ms_of([&] {
    ok = decode(dng.data(), dng.size(), store_flags, [&pixels](int width, int height) {
           pixels.resize(std::size_t(width) * std::size_t(height) * 6);
           return orv::raw_target{pixels.data(), std::ptrdiff_t(width) * 6};
         }).ok;
  });
  if (!ok) {
    std::fprintf(stderr, "a decode failed\n");
    std::exit(1);
  }
  return ms;
}
}

double cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int main(int argc, char* argv[])
{
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
  if (argc == 6 && std::string(argv[1]) == "--repeat") {
    const std::vector<unsigned char> dng = zt::test::sample_dng(std::atoi(argv[4]), std::atoi(argv[5]));
    for (int i = 0; i < std::atoi(argv[3]); ++i)
      std::printf("%.0f ms\n", decode_ms(std::string(argv[2]) == "here" ? decoder(in_process) : decoder(through_helper), dng));
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--cpu") {
    const std::vector<unsigned char> dng = zt::test::sample_dng(std::atoi(argv[2]), std::atoi(argv[3]));
    const double before = cpu_seconds();
    const double ms = decode_ms(in_process, dng);
    std::printf("%s x %s: %.0f ms, %.1f s of processor time\n", argv[2], argv[3], ms, cpu_seconds() - before);
    return 0;
  }
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
  const struct
  {
    const char* name;
    int width, height;
  } sizes[] = {{"12 MP", 4032, 3024}, {"24 MP", 6048, 4024}};
  for (const auto& size : sizes) {
    const std::vector<unsigned char> dng = zt::test::sample_dng(size.width, size.height);
    const bench::pair_runs runs = bench::run_pairs(
      pairs, [&] { return decode_ms(through_helper, dng); }, [&] { return decode_ms(in_process, dng); });
    std::printf("%s DNG (%d x %d, %zu bytes), %d pairs\n", size.name, size.width, size.height, dng.size(), pairs);
    std::printf("  helper:     median %.0f ms (%s)\n", bench::median(runs.a), bench::listing(runs.a, 0).c_str());
    std::printf("  in-process: median %.0f ms (%s)\n", bench::median(runs.b), bench::listing(runs.b, 0).c_str());
    std::printf("  ratio:      median %.3f (%s)\n", bench::median(runs.ratios), bench::spread(runs.ratios, 3).c_str());
  }
  return 0;
}
