// Font functions a program calls: "Font" handles made from an installed or
// registered face, the settings every new font copies, the default font
// (handle value -2 wherever a font handle is taken), the per-font settings
// and queries, and the registration and listing of font faces.
#pragma once

#include "Quarn/QnImage.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

// A font's type: bit 0 edged, bit 1 anti-aliased; 0x10 and 0x20 supersample
// by 4 x 4 and 8 x 8. No other values are types.
enum FontType : int32_t {
    FONT_TYPE_PLAIN = 0,
    FONT_TYPE_PLAIN_EDGE = 1,
    FONT_TYPE_ANTIALIAS = 2,
    FONT_TYPE_ANTIALIAS_EDGE = 3,
    FONT_TYPE_ANTIALIAS_4X4 = 0x12,
    FONT_TYPE_ANTIALIAS_4X4_EDGE = 0x13,
    FONT_TYPE_ANTIALIAS_8X8 = 0x22,
    FONT_TYPE_ANTIALIAS_8X8_EDGE = 0x23,
};

// Char set ids of the creation functions; any other value takes the char set
// of the narrow encoding.
enum CharSetId : int32_t {
    FONT_CHARSET_DEFAULT = 0,
    FONT_CHARSET_SHIFTJIS = 1,
    FONT_CHARSET_HANGEUL = 2,
    FONT_CHARSET_BIG5 = 3,
    FONT_CHARSET_GB2312 = 4,
    FONT_CHARSET_WINDOWS_1252 = 5,
    FONT_CHARSET_SINGLE_BYTE_TABLE = 6,
    FONT_CHARSET_UTF8 = 7,
};

// ---- Creating and deleting fonts ------------------------------------------------------------
// Negative arguments take the defaults: size 16, thickness 6, type 0 (2 with
// forced anti-aliasing), edge size 1. A null face name takes the system's
// default face. handleToReuse is -1 for a new handle. With asynchronous
// loading on, the handle comes back at once and is refused until loaded.

int CreateFontToHandle(const char *faceName, int size, int thickness, int type = -1, int charSetId = -1,
                       int edgeSize = -1, int italic = 0, int handleToReuse = -1);
int CreateFontToHandleW(const wchar_t *faceName, int size, int thickness, int type = -1, int charSetId = -1,
                        int edgeSize = -1, int italic = 0, int handleToReuse = -1);
int DeleteFontHandle(int font);
// Deletes every font and makes the default font again.
int ReinitFontSystem();

// ---- Font data files -------------------------------------------------------------------------
// A font as pre-rendered glyph images ("FNTF"), for a face the player does
// not have. edgeSize above 0 makes the font edged. A handle, or -1; with
// asynchronous loading on, the handle comes back at once. The memory image
// stays the caller's and must live until the load has run.

int LoadFontDataFile(const char *path, int edgeSize);
int LoadFontDataFileW(const wchar_t *path, int edgeSize);
int LoadFontDataFromMemory(const void *image, int size, int edgeSize);
// Writes the glyphs of the characters (null: every code from 1 to 0xFFFF) of
// an installed face. imageType 0 stores 1 bit per pixel, 1 four bits and 2
// eight bits. Needs hardware drawing (the glyphs are read from a texture
// cache); 0, or -1.
int CreateFontDataFile(const char *path, const char *faceName, int size, int imageType, int thickness, int italic,
                       int charSetId, const char *characters);

// ---- Settings of new fonts ------------------------------------------------------------------

int SetFontTextureCacheFlag(int flag);
int SetFontTextureCacheFlagTwin(int flag);
int IsFontTextureCacheEnabled();
int CheckFontTextureCacheEnabled();
int SetFontCacheTextureBits(int bits);   // 16 or 32
int QueryFontCacheTextureBits();
int SetFontCacheCharCount(int count);    // 0 = sized automatically
int QueryFontCacheCharCount();
int SetFontCachePremultiplied(int flag);
int IsFontCachePremultiplied();
int SetFontLeadingCompensation(int flag);
int QueryFontLeadingCompensation();
int SetFontForceAntialias(int flag);

// ---- The default font ----------------------------------------------------------------------
// Before the font system starts these only store their value; afterwards the
// default font is made again at once when it no longer matches.

int SetDefaultFontName(const char *faceName, int charSetId = -1);
int SetDefaultFontNameW(const wchar_t *faceName, int charSetId = -1);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int type);
int ConfigureDefaultFont(const char *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                         int italic);
int ConfigureDefaultFontW(const wchar_t *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                          int italic);
int SetDefaultFontCharSpacing(int spacing);
int SetDefaultFontLineSpacing(int spacing);
int SetDefaultFontTextEncoding(int encoding);
int QueryDefaultFontHandle();

// ---- Per-font settings and queries -----------------------------------------------------------
// A bad handle gives -1 (null for the name, 0 for IsFontHandleValid).

int SetFontCharSpacing(int spacing, int font);
int QueryFontCharSpacing(int font);
int QueryDefaultFontCharSpacing();
int SetFontLineSpacing(int spacing, int font);
int QueryFontLineHeight(int font);
int QueryDefaultFontLineHeight();
int SetFontTextEncoding(int encoding, int font);
// The encoding the font's narrow strings are read in. -2 is not the default
// font here.
int QueryFontTextEncoding(int font);
int QueryFontSize(int font);
int QueryDefaultFontSize();
int QueryFontMaxWidth(int font);
int QueryDefaultFontMaxWidth();
int QueryFontAscent(int font);
int QueryDefaultFontAscent();
int QueryFontEdgeSize(int font);
int QueryDefaultFontEdgeSize();
const char *QueryFontName(int font);
const char *QueryDefaultFontName();
// Every out pointer may be null; the face name takes at most 512 bytes.
int GetFontHandleInfoW(wchar_t *faceName, int *size, int *thickness, int font, int *type, int *charSetId,
                       int *edgeSize, int *italic);
int GetFontHandleInfo(char *faceName, int *size, int *thickness, int font, int *type, int *charSetId,
                      int *edgeSize, int *italic);
int IsFontTextureCached(int font);
int CheckFontTextureCached(int font);
int IsFontHandleValid(int font);
// The int is cleared now and set to 1 when the font is deleted (also by a
// graphics device reset, which makes every font again).
int AttachFontLostFlag(int font, int *lostFlag);
// 1 when the first character takes more than one byte in the char set's code
// page (id 0: code page 932), 0 when not, -1 for ids outside 0-7.
int IsMultiByteCharInCharSet(const char *text, int charSetId);

// ---- Glyphs ---------------------------------------------------------------------------------

// Empties the font's glyph cache; 0 even for a bad handle.
int ClearFontGlyphCache(int font);
// The first character of the text is drawn with the graph, at the offsets
// and with the advance given, wherever a text function asks for bound
// glyphs. At most 256 per font.
int BindFontGlyphGraph(int font, const char *text, int graph, int xOffset, int yOffset, int advance);
int BindFontGlyphGraphW(int font, const wchar_t *text, int graph, int xOffset, int yOffset, int advance);
int UnbindFontGlyphGraph(int font, const char *text);
int UnbindFontGlyphGraphW(int font, const wchar_t *text);
// Glyphs the font lacks are taken from up to 16 other fonts, in order,
// placed at the offsets given.
int AddSubstitutionFont(int font, int otherFont, int xOffset, int yOffset);
int RemoveSubstitutionFont(int font, int otherFont);
// Where the first character's image lies from the pen and the line top, its
// advance and size; any pointer may be null.
int GetFontGlyphInfoW(int font, const wchar_t *text, int *x, int *y, int *advance, int *width, int *height);

// ---- Drawing text ----------------------------------------------------------------------------
// Colours are screen colour codes (PackScreenColor); edgeColour colours the
// outline of edged fonts. Narrow strings are read in the font's text
// encoding. 0 when drawn or when there was nothing to draw; -1 for a bad
// font handle (the UTF-16 members also log it) or when memory runs out.
// Vertical text runs downwards in columns from right to left. The Format
// members take printf formats; their text is cut to 2,048 bytes (narrow) or
// units (UTF-16).

int DrawFontText(int x, int y, const char *string, uint32_t colour, int font, uint32_t edgeColour = 0,
                 int vertical = 0);
int DrawFontTextW(int x, int y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour = 0,
                  int vertical = 0);
int DrawFontTextF(float x, float y, const char *string, uint32_t colour, int font, uint32_t edgeColour = 0,
                  int vertical = 0);
int DrawFontTextFW(float x, float y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour = 0,
                   int vertical = 0);
int DrawDefaultFontText(int x, int y, const char *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextW(int x, int y, const wchar_t *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextF(float x, float y, const char *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextFW(float x, float y, const wchar_t *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawFontTextVertical(int x, int y, const char *string, uint32_t colour, int font, uint32_t edgeColour = 0);
int DrawFontTextVerticalW(int x, int y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour = 0);
int DrawFontTextVerticalF(float x, float y, const char *string, uint32_t colour, int font, uint32_t edgeColour = 0);
int DrawFontTextVerticalFW(float x, float y, const wchar_t *string, uint32_t colour, int font,
                           uint32_t edgeColour = 0);
int DrawDefaultFontTextVertical(int x, int y, const char *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextVerticalW(int x, int y, const wchar_t *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextVerticalF(float x, float y, const char *string, uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextVerticalFW(float x, float y, const wchar_t *string, uint32_t colour, uint32_t edgeColour = 0);
// Edges in colour 0, except the default-font vertical ones, whose edges take
// the text colour.
int DrawFontTextFormat(int x, int y, uint32_t colour, int font, const char *format, ...);
int DrawFontTextFormatW(int x, int y, uint32_t colour, int font, const wchar_t *format, ...);
int DrawFontTextFormatF(float x, float y, uint32_t colour, int font, const char *format, ...);
int DrawFontTextFormatFW(float x, float y, uint32_t colour, int font, const wchar_t *format, ...);
int DrawDefaultFontTextFormat(int x, int y, uint32_t colour, const char *format, ...);
int DrawDefaultFontTextFormatW(int x, int y, uint32_t colour, const wchar_t *format, ...);
int DrawDefaultFontTextFormatF(float x, float y, uint32_t colour, const char *format, ...);
int DrawDefaultFontTextFormatFW(float x, float y, uint32_t colour, const wchar_t *format, ...);
int DrawFontTextVerticalFormat(int x, int y, uint32_t colour, int font, const char *format, ...);
int DrawFontTextVerticalFormatW(int x, int y, uint32_t colour, int font, const wchar_t *format, ...);
int DrawFontTextVerticalFormatF(float x, float y, uint32_t colour, int font, const char *format, ...);
int DrawFontTextVerticalFormatFW(float x, float y, uint32_t colour, int font, const wchar_t *format, ...);
int DrawDefaultFontTextVerticalFormat(int x, int y, uint32_t colour, const char *format, ...);
int DrawDefaultFontTextVerticalFormatW(int x, int y, uint32_t colour, const wchar_t *format, ...);
int DrawDefaultFontTextVerticalFormatF(float x, float y, uint32_t colour, const char *format, ...);
int DrawDefaultFontTextVerticalFormatFW(float x, float y, uint32_t colour, const wchar_t *format, ...);

// Scaled: the text stretched by scaleX, scaleY from (x, y). Edges of the
// Format members as in the plain family.
int DrawFontTextScaled(int x, int y, double scaleX, double scaleY, const char *string, uint32_t colour, int font,
                       uint32_t edgeColour = 0, int vertical = 0);
int DrawFontTextScaledW(int x, int y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour, int font,
                        uint32_t edgeColour = 0, int vertical = 0);
int DrawFontTextScaledF(float x, float y, double scaleX, double scaleY, const char *string, uint32_t colour, int font,
                        uint32_t edgeColour = 0, int vertical = 0);
int DrawFontTextScaledFW(float x, float y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                         int font, uint32_t edgeColour = 0, int vertical = 0);
int DrawDefaultFontTextScaled(int x, int y, double scaleX, double scaleY, const char *string, uint32_t colour,
                              uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledW(int x, int y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                               uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledF(float x, float y, double scaleX, double scaleY, const char *string, uint32_t colour,
                               uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledFW(float x, float y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                                uint32_t edgeColour = 0);
int DrawFontTextScaledVertical(int x, int y, double scaleX, double scaleY, const char *string, uint32_t colour,
                               int font, uint32_t edgeColour = 0);
int DrawFontTextScaledVerticalW(int x, int y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                                int font, uint32_t edgeColour = 0);
int DrawFontTextScaledVerticalF(float x, float y, double scaleX, double scaleY, const char *string, uint32_t colour,
                                int font, uint32_t edgeColour = 0);
int DrawFontTextScaledVerticalFW(float x, float y, double scaleX, double scaleY, const wchar_t *string,
                                 uint32_t colour, int font, uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledVertical(int x, int y, double scaleX, double scaleY, const char *string, uint32_t colour,
                                      uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledVerticalW(int x, int y, double scaleX, double scaleY, const wchar_t *string,
                                       uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledVerticalF(float x, float y, double scaleX, double scaleY, const char *string,
                                       uint32_t colour, uint32_t edgeColour = 0);
int DrawDefaultFontTextScaledVerticalFW(float x, float y, double scaleX, double scaleY, const wchar_t *string,
                                        uint32_t colour, uint32_t edgeColour = 0);
int DrawFontTextScaledFormat(int x, int y, double scaleX, double scaleY, uint32_t colour, int font, const char *format,
                             ...);
int DrawFontTextScaledFormatW(int x, int y, double scaleX, double scaleY, uint32_t colour, int font,
                              const wchar_t *format, ...);
int DrawFontTextScaledFormatF(float x, float y, double scaleX, double scaleY, uint32_t colour, int font,
                              const char *format, ...);
int DrawFontTextScaledFormatFW(float x, float y, double scaleX, double scaleY, uint32_t colour, int font,
                               const wchar_t *format, ...);
int DrawDefaultFontTextScaledFormat(int x, int y, double scaleX, double scaleY, uint32_t colour, const char *format,
                                    ...);
int DrawDefaultFontTextScaledFormatW(int x, int y, double scaleX, double scaleY, uint32_t colour,
                                     const wchar_t *format, ...);
int DrawDefaultFontTextScaledFormatF(float x, float y, double scaleX, double scaleY, uint32_t colour,
                                     const char *format, ...);
int DrawDefaultFontTextScaledFormatFW(float x, float y, double scaleX, double scaleY, uint32_t colour,
                                      const wchar_t *format, ...);
int DrawFontTextScaledVerticalFormat(int x, int y, double scaleX, double scaleY, uint32_t colour, int font,
                                     const char *format, ...);
int DrawFontTextScaledVerticalFormatW(int x, int y, double scaleX, double scaleY, uint32_t colour, int font,
                                      const wchar_t *format, ...);
int DrawFontTextScaledVerticalFormatF(float x, float y, double scaleX, double scaleY, uint32_t colour, int font,
                                      const char *format, ...);
int DrawFontTextScaledVerticalFormatFW(float x, float y, double scaleX, double scaleY, uint32_t colour, int font,
                                       const wchar_t *format, ...);
int DrawDefaultFontTextScaledVerticalFormat(int x, int y, double scaleX, double scaleY, uint32_t colour,
                                            const char *format, ...);
int DrawDefaultFontTextScaledVerticalFormatW(int x, int y, double scaleX, double scaleY, uint32_t colour,
                                             const wchar_t *format, ...);
int DrawDefaultFontTextScaledVerticalFormatF(float x, float y, double scaleX, double scaleY, uint32_t colour,
                                             const char *format, ...);
int DrawDefaultFontTextScaledVerticalFormatFW(float x, float y, double scaleX, double scaleY, uint32_t colour,
                                              const wchar_t *format, ...);
// Quadrangle: the text's image with its top left, top right, bottom right
// and bottom left corners at (x1, y1) .. (x4, y4); the string comes last.
int DrawFontTextQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int font,
                     uint32_t edgeColour, int vertical, const char *string);
int DrawFontTextQuadW(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int font,
                      uint32_t edgeColour, int vertical, const wchar_t *string);
int DrawFontTextQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t colour,
                      int font, uint32_t edgeColour, int vertical, const char *string);
int DrawFontTextQuadFW(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t colour,
                       int font, uint32_t edgeColour, int vertical, const wchar_t *string);
int DrawDefaultFontTextQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour,
                            uint32_t edgeColour, int vertical, const char *string);
int DrawDefaultFontTextQuadW(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour,
                             uint32_t edgeColour, int vertical, const wchar_t *string);
int DrawDefaultFontTextQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t colour, uint32_t edgeColour, int vertical, const char *string);
int DrawDefaultFontTextQuadFW(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              uint32_t colour, uint32_t edgeColour, int vertical, const wchar_t *string);
int DrawFontTextQuadFormat(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int font,
                           uint32_t edgeColour, int vertical, const char *format, ...);
int DrawFontTextQuadFormatW(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int font,
                            uint32_t edgeColour, int vertical, const wchar_t *format, ...);
int DrawFontTextQuadFormatF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            uint32_t colour, int font, uint32_t edgeColour, int vertical, const char *format, ...);
int DrawFontTextQuadFormatFW(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t colour, int font, uint32_t edgeColour, int vertical, const wchar_t *format, ...);
int DrawDefaultFontTextQuadFormat(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour,
                                  uint32_t edgeColour, int vertical, const char *format, ...);
int DrawDefaultFontTextQuadFormatW(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour,
                                   uint32_t edgeColour, int vertical, const wchar_t *format, ...);
int DrawDefaultFontTextQuadFormatF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   uint32_t colour, uint32_t edgeColour, int vertical, const char *format, ...);
int DrawDefaultFontTextQuadFormatFW(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    uint32_t colour, uint32_t edgeColour, int vertical, const wchar_t *format, ...);
// Rotated: scaled by scaleX, scaleY and turned by angle (radians, clockwise)
// about (centreX, centreY) of the unscaled text, which lands on (x, y).
int DrawFontTextRotated(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                        uint32_t colour, int font, uint32_t edgeColour, int vertical, const char *string);
int DrawFontTextRotatedW(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                         uint32_t colour, int font, uint32_t edgeColour, int vertical, const wchar_t *string);
int DrawFontTextRotatedF(float x, float y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                         uint32_t colour, int font, uint32_t edgeColour, int vertical, const char *string);
int DrawFontTextRotatedFW(float x, float y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                          uint32_t colour, int font, uint32_t edgeColour, int vertical, const wchar_t *string);
int DrawDefaultFontTextRotated(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                               double angle, uint32_t colour, uint32_t edgeColour, int vertical, const char *string);
int DrawDefaultFontTextRotatedW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, uint32_t colour, uint32_t edgeColour, int vertical,
                                const wchar_t *string);
int DrawDefaultFontTextRotatedF(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, uint32_t colour, uint32_t edgeColour, int vertical, const char *string);
int DrawDefaultFontTextRotatedFW(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                                 double angle, uint32_t colour, uint32_t edgeColour, int vertical,
                                 const wchar_t *string);
int DrawFontTextRotatedFormat(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                              uint32_t colour, int font, uint32_t edgeColour, int vertical, const char *format, ...);
int DrawFontTextRotatedFormatW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                               double angle, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                               const wchar_t *format, ...);
int DrawFontTextRotatedFormatF(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                               double angle, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                               const char *format, ...);
int DrawFontTextRotatedFormatFW(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                                const wchar_t *format, ...);
int DrawDefaultFontTextRotatedFormat(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                     double angle, uint32_t colour, uint32_t edgeColour, int vertical,
                                     const char *format, ...);
int DrawDefaultFontTextRotatedFormatW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                      double angle, uint32_t colour, uint32_t edgeColour, int vertical,
                                      const wchar_t *format, ...);
int DrawDefaultFontTextRotatedFormatF(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                                      double angle, uint32_t colour, uint32_t edgeColour, int vertical,
                                      const char *format, ...);
int DrawDefaultFontTextRotatedFormatFW(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                                       double angle, uint32_t colour, uint32_t edgeColour, int vertical,
                                       const wchar_t *format, ...);
// Numbers: the label, "=" and the number (or the number alone), drawn
// horizontally with DrawFontTextW. -1 for a null label or one longer than
// 1,792 units. Floats with digits decimals, ints in the radix.
int DrawFontTextLabeledFloat(int x, int y, const char *label, double value, int digits, uint32_t colour, int font,
                             uint32_t edgeColour = 0);
int DrawFontTextLabeledFloatW(int x, int y, const wchar_t *label, double value, int digits, uint32_t colour, int font,
                              uint32_t edgeColour = 0);
int DrawDefaultFontTextLabeledFloat(int x, int y, const char *label, double value, int digits, uint32_t colour,
                                    uint32_t edgeColour = 0);
int DrawDefaultFontTextLabeledFloatW(int x, int y, const wchar_t *label, double value, int digits, uint32_t colour,
                                     uint32_t edgeColour = 0);
int DrawFontTextLabeledInt(int x, int y, const char *label, int value, int radix, uint32_t colour, int font,
                           uint32_t edgeColour = 0);
int DrawFontTextLabeledIntW(int x, int y, const wchar_t *label, int value, int radix, uint32_t colour, int font,
                            uint32_t edgeColour = 0);
int DrawDefaultFontTextLabeledInt(int x, int y, const char *label, int value, int radix, uint32_t colour,
                                  uint32_t edgeColour = 0);
int DrawDefaultFontTextLabeledIntW(int x, int y, const wchar_t *label, int value, int radix, uint32_t colour,
                                   uint32_t edgeColour = 0);
int DrawFontTextFloat(int x, int y, double value, int digits, uint32_t colour, int font, uint32_t edgeColour = 0);
int DrawDefaultFontTextFloat(int x, int y, double value, int digits, uint32_t colour, uint32_t edgeColour = 0);
int DrawFontTextInt(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edgeColour = 0);
int DrawDefaultFontTextInt(int x, int y, int value, int radix, uint32_t colour, uint32_t edgeColour = 0);

// ---- Measuring text ----------------------------------------------------------------------------
// As the drawing functions would lay the text out, nothing drawn. length
// counts UTF-16 units of the text (narrow text: of its conversion); a
// negative value or one beyond the text measures all of it. Width: the
// extent of the longest line along the writing direction in whole pixels.
// Size: the same result, with the text's box in screen axes and its number
// of lines. Character information: the number of characters (line feeds
// included, also those beyond capacity), with up to capacity records. A null
// or empty text measures 0; a bad font handle gives -1. The scaled members
// need a font with a texture cache (else -1, the size members' box 0 by 0);
// scaled width scales along horizontal lines only. Format members measure
// their whole text horizontally.

int MeasureFontTextWidth(const char *string, int length, int font, int vertical = 0);
int MeasureFontTextWidthW(const wchar_t *string, int length, int font, int vertical = 0);
int MeasureDefaultFontTextWidth(const char *string, int length, int vertical = 0);
int MeasureDefaultFontTextWidthW(const wchar_t *string, int length, int vertical = 0);
int MeasureFontTextWidthFormat(int font, const char *format, ...);
int MeasureFontTextWidthFormatW(int font, const wchar_t *format, ...);
int MeasureDefaultFontTextWidthFormat(const char *format, ...);
int MeasureDefaultFontTextWidthFormatW(const wchar_t *format, ...);

int MeasureFontTextWidthScaled(double scaleX, const char *string, int length, int font, int vertical = 0);
int MeasureFontTextWidthScaledW(double scaleX, const wchar_t *string, int length, int font, int vertical = 0);
int MeasureDefaultFontTextWidthScaled(double scaleX, const char *string, int length, int vertical = 0);
int MeasureDefaultFontTextWidthScaledW(double scaleX, const wchar_t *string, int length, int vertical = 0);
int MeasureFontTextWidthScaledFormat(double scaleX, int font, const char *format, ...);
int MeasureFontTextWidthScaledFormatW(double scaleX, int font, const wchar_t *format, ...);
int MeasureDefaultFontTextWidthScaledFormat(double scaleX, const char *format, ...);
int MeasureDefaultFontTextWidthScaledFormatW(double scaleX, const wchar_t *format, ...);

int MeasureFontTextSize(int *outWidth, int *outHeight, int *outLineCount, const char *string, int length, int font,
                        int vertical = 0);
int MeasureFontTextSizeW(int *outWidth, int *outHeight, int *outLineCount, const wchar_t *string, int length,
                         int font, int vertical = 0);
int MeasureDefaultFontTextSize(int *outWidth, int *outHeight, int *outLineCount, const char *string, int length,
                               int vertical = 0);
int MeasureFontTextSizeFormat(int *outWidth, int *outHeight, int *outLineCount, int font, const char *format, ...);
int MeasureDefaultFontTextSizeFormat(int *outWidth, int *outHeight, int *outLineCount, const char *format, ...);
int MeasureFontTextSizeScaled(int *outWidth, int *outHeight, int *outLineCount, double scaleX, double scaleY,
                              const char *string, int length, int font, int vertical = 0);
int MeasureFontTextSizeScaledW(int *outWidth, int *outHeight, int *outLineCount, double scaleX, double scaleY,
                               const wchar_t *string, int length, int font, int vertical = 0);
int MeasureDefaultFontTextSizeScaled(int *outWidth, int *outHeight, int *outLineCount, double scaleX, double scaleY,
                                     const char *string, int length, int vertical = 0);
int MeasureFontTextSizeScaledFormat(int *outWidth, int *outHeight, int *outLineCount, double scaleX, double scaleY,
                                    int font, const char *format, ...);
int MeasureDefaultFontTextSizeScaledFormat(int *outWidth, int *outHeight, int *outLineCount, double scaleX,
                                           double scaleY, const char *format, ...);

// One character of a measured text: the character in the engine's narrow
// encoding, then its place and size in pixels from the text's origin.
struct FontTextCharInfo {
    char text[13];
    uint8_t byteCount;
    uint8_t unused[2];
    float x;
    float y;
    float width;
    float height;
};
static_assert(sizeof(FontTextCharInfo) == 32, "FontTextCharInfo is a 32-byte record");

int GetFontTextCharInfo(FontTextCharInfo *records, int capacity, const char *string, int length, int font,
                        int vertical = 0);
int GetFontTextCharInfoW(FontTextCharInfo *records, int capacity, const wchar_t *string, int length, int font,
                         int vertical = 0);
int GetDefaultFontTextCharInfo(FontTextCharInfo *records, int capacity, const char *string, int length,
                               int vertical = 0);
int GetFontTextCharInfoFormat(FontTextCharInfo *records, int capacity, int font, const char *format, ...);
int GetDefaultFontTextCharInfoFormat(FontTextCharInfo *records, int capacity, const char *format, ...);
int GetFontTextCharInfoScaled(FontTextCharInfo *records, int capacity, double scaleX, double scaleY,
                              const char *string, int length, int font, int vertical = 0);
int GetFontTextCharInfoScaledW(FontTextCharInfo *records, int capacity, double scaleX, double scaleY,
                               const wchar_t *string, int length, int font, int vertical = 0);
int GetDefaultFontTextCharInfoScaled(FontTextCharInfo *records, int capacity, double scaleX, double scaleY,
                                     const char *string, int length, int vertical = 0);
int GetFontTextCharInfoScaledFormat(FontTextCharInfo *records, int capacity, double scaleX, double scaleY, int font,
                                    const char *format, ...);
int GetDefaultFontTextCharInfoScaledFormat(FontTextCharInfo *records, int capacity, double scaleX, double scaleY,
                                           const char *format, ...);

// ---- Font faces -------------------------------------------------------------------------------

// Registers a font file privately for this process; the registration, or 0.
HANDLE AddFontFile(const char *path);
HANDLE AddFontFileW(const wchar_t *path);
HANDLE AddFontMemory(const void *data, int size);
int RemoveFontMemory(HANDLE registration);   // 0, or -1
// 1 when a family of that name exists for the char set, else 0.
int CheckFontName(const char *faceName, int charSetId);
int CheckFontNameW(const wchar_t *faceName, int charSetId);

// The system's font faces as full names, each once, none starting with "@",
// into entries of 64 UTF-16 units (W) or 64 bytes in the narrow encoding:
// at most maxCount (0: no limit; negative: -1) are stored and counted; a
// null buffer only counts. japaneseOnly 0 lists every face, 1 the TrueType
// faces of the Japanese script, anything else none. A char set id below 0
// lists every char set. The number of names, or -1.
int ListFontNamesW(wchar_t *buffer, int maxCount, int japaneseOnly);
int ListFontNames(char *buffer, int maxCount, int japaneseOnly);
int ListFontNamesByCharSetW(wchar_t *buffer, int maxCount, int charSetId);
int ListFontNamesByCharSet(char *buffer, int maxCount, int charSetId);
// The styles of one face (its first 31 units); a null face name gives -1.
int ListFontFaceNamesW(wchar_t *buffer, int maxCount, const wchar_t *faceName, int charSetId);
int ListFontFaceNames(char *buffer, int maxCount, const char *faceName, int charSetId);
// The common cores; checkOnly returns 1 when a face of that full name exists
// for the char set, else 0.
int ListFontNamesCoreW(wchar_t *buffer, int maxCount, int japaneseOnly, int byCharSet, int charSetId,
                       const wchar_t *faceName, int checkOnly);
int ListFontNamesCore(char *buffer, int maxCount, int japaneseOnly, int byCharSet, int charSetId, const char *faceName,
                      int checkOnly);

// ---- Text into base images ----------------------------------------------------------------------
// The glyphs of a texture-cached font copied out of its cache into an image
// of any format, converted, edges into edgeImage (the same size, or null);
// no colour, no blending, glyphs upright also in vertical text. 0, or -1 for
// a bad handle, a font without texture cache, mismatched or bad images, or
// a glyph that cannot be had (the glyphs before it stay copied).
int DrawFontTextToBaseImageW(int x, int y, const wchar_t *text, BASEIMAGE *image, BASEIMAGE *edgeImage, int font,
                             int vertical = 0);
int DrawFontTextToBaseImage(int x, int y, const char *text, BASEIMAGE *image, BASEIMAGE *edgeImage, int font,
                            int vertical = 0);
int DrawDefaultFontTextToBaseImageW(int x, int y, const wchar_t *text, BASEIMAGE *image, BASEIMAGE *edgeImage,
                                    int vertical = 0);
int DrawDefaultFontTextToBaseImage(int x, int y, const char *text, BASEIMAGE *image, BASEIMAGE *edgeImage,
                                   int vertical = 0);

} // namespace Quarn
