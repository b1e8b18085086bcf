#pragma once
#include <immintrin.h>

#include <string>

// Debugging aids: the bytes of a SIMD register in memory order, as "0x" groups of four bytes
// in upper-case hex, then one blank and the 32-bit lanes as unsigned decimals.
// "0xAB000000,0x00000000,0x00000000,0x00000000 171,0,0,0" for a register whose byte 0 is 0xAB.
// The labelled form reads "<label>: <text> ". The 256-bit value is taken by reference, so that
// code built without AVX can call these too.
std::string stringify_m128i(__m128i value);
std::string stringify_m128i(const char* label, __m128i value);
void print_m128i(__m128i value);
std::string stringify_m256i(const __m256i& value);
void print_m256i(const __m256i& value);
