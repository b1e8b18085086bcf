// Writes the AdobeRGB (1998) colour profile of the toolkit's resources from the colour
// space's published definition (primaries, D65 white, gamma 563/256), with Little CMS:
//   tools/icc_profiles/build.sh
// The output is byte for byte the same on every run (fixed creation date).
#include <lcms2.h>

#include <cstdio>
#include <vector>

namespace
{
// Header bytes 24 to 35: year, month, day, hour, minute, second, big-endian 16-bit each.
void set_creation_date(std::vector<unsigned char>& icc)
{
  const unsigned short date[6] = {2026, 12, 14, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    icc[24 + 2 * i] = static_cast<unsigned char>(date[i] >> 8);
    icc[25 + 2 * i] = static_cast<unsigned char>(date[i] & 0xFF);
  }
}

bool set_text(cmsHPROFILE profile, cmsTagSignature tag, const char* text)
{
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
  return ok;
}
}

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.icc\n", argv[0]);
    return 2;
  }
  const cmsCIExyY white = {0.3127, 0.3290, 1.0}; // D65
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256.0); // 2.19921875
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!profile || !set_text(profile, cmsSigProfileDescriptionTag, "Compatible with Adobe RGB (1998)") ||
      !set_text(profile, cmsSigCopyrightTag, "No copyright, use freely")) {
    std::fprintf(stderr, "could not build the profile\n");
    return 1;
  }
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<unsigned char> icc(size);
  const bool saved = size >= 128 && cmsSaveProfileToMem(profile, icc.data(), &size);
  cmsCloseProfile(profile);
  if (!saved) {
    std::fprintf(stderr, "could not serialise the profile\n");
    return 1;
  }
  set_creation_date(icc);
  FILE* out = std::fopen(argv[1], "wb");
  const bool written = out && std::fwrite(icc.data(), 1, icc.size(), out) == icc.size();
  if (!out || std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
