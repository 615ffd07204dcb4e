// The process-wide narrow and wide text encodings, and the thin layer through
// which the engine reaches the runtime: current folder, float and double math,
// 64- and 128-bit integer helpers, byte-level memory primitives and the sine
// table. Every subsystem calls these; nothing here allocates or logs.
#pragma once

#include "Quarn/QnChar.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace Quarn {

// ---- Process encodings ----------------------------------------------------

void InitDefaultTextEncoding();
TextEncoding SetNarrowTextEncoding(TextEncoding encoding);
TextEncoding GetNarrowTextEncoding();   // chooses the default first when unset
TextEncoding GetWideTextEncoding();     // chooses the default first when unset

// ---- Current folder -------------------------------------------------------

int SetCurrentDirNarrow(const char *path);
int SetCurrentDirWide(const wchar_t *path);
char *GetCurrentDirNarrow(char *buffer, int bufferBytes);
wchar_t *GetCurrentDirWide(wchar_t *buffer, int bufferBytes);

// ---- Floating point -------------------------------------------------------

float FloatAcos(float x);
float FloatAsin(float x);
float FloatAtan2(float y, float x);
float FloatExp(float x);
float FloatPow(float base, float exponent);
float FloatSqrt(float x);
double DoubleAcos(double x);
double DoubleAsin(double x);
double DoubleAtan2(double y, double x);
double DoubleExp(double x);
double DoublePow(double base, double exponent);
double DoubleSqrt(double x);
double DoubleLog10(double x);
// Sine first, cosine second, both from the one angle.
void FloatSinCos(float angle, float *sine, float *cosine);
void DoubleSinCos(double angle, double *sine, double *cosine);

// Floating-point class bits, as the runtime reports them.
constexpr int FPCLASS_SNAN = 0x0001;
constexpr int FPCLASS_QNAN = 0x0002;
constexpr int FPCLASS_NINF = 0x0004;
constexpr int FPCLASS_NN = 0x0008;
constexpr int FPCLASS_ND = 0x0010;
constexpr int FPCLASS_NZ = 0x0020;
constexpr int FPCLASS_PZ = 0x0040;
constexpr int FPCLASS_PD = 0x0080;
constexpr int FPCLASS_PN = 0x0100;
constexpr int FPCLASS_PINF = 0x0200;
int DoubleFpClass(double x);

// Truncates toward zero; values outside the target range give the most
// negative integer, as the processor's integer-indefinite value does.
int64_t DoubleToInt64(double x);

struct DoubleRect {
    double left, top, right, bottom;
};
struct FloatRect {
    float left, top, right, bottom;
};
void DoubleRectToIntRect(const DoubleRect *in, RECT *out);
void FloatRectToIntRect(const FloatRect *in, RECT *out);

// ---- 64- and 128-bit integers ---------------------------------------------

// 128-bit values are four 32-bit words, least significant first.
void MultiplyU64ToU128(const uint64_t *a, const uint64_t *b, uint32_t product[4]);
void DivideU128ByU64(const uint32_t dividend[4], const uint64_t *divisor, uint64_t *quotient);
void ShiftLeftU64(uint64_t *value, int count);
void ShiftRightU64(uint64_t *value, int count);

// ---- Memory ---------------------------------------------------------------

void MemCopy(void *destination, const void *source, size_t size);
void MemMove(void *destination, const void *source, size_t size);
void MemFill(void *destination, int value, size_t size);
void MemFill32(void *destination, uint32_t value, size_t count);
// 0 when equal (or size 0), 1 when different; never a sign.
int MemCompare(const void *a, const void *b, size_t size);

// ---- Sine table -----------------------------------------------------------

constexpr int SINE_TABLE_SIZE = 65536;
extern float SineTable[SINE_TABLE_SIZE];
int BuildSineTable();

} // namespace Quarn
