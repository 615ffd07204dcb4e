// Public header of drawing into the Z buffer: shapes, graphs and text that
// change no colour but write a fixed depth wherever they cover pixels, so
// that later 2D draws with the depth test on (EnableZBuffer) appear only
// where that depth lets them pass. Write mode 0 writes depth 0.0, which
// hides later 2D draws at the default 2D depth (0.2, compare less-or-equal);
// write mode 1 writes 0.9, which lets them through again. Every call puts
// the blend mode, alpha test, Z settings and 2D depth back as they were and
// returns 0, even when the draw itself was refused (a bad graph or font, a
// null string). Only a hardware back end has a Z buffer: on the software
// renderer these calls draw nothing.
#pragma once

namespace Quarn {

// The bracket every call below runs its draw in: depth-only blending, an
// alpha test that lets only pixels with alpha above 0 write, Z writes on and
// the comparison "always" for 2D and 3D. The bracket keeps one saved state:
// it does not nest.
int BeginZBufferDraw(int writeMode);
int EndZBufferDraw();

// ---- Shapes (always drawn in white) ----
int DrawBoxToZBuffer(int x1, int y1, int x2, int y2, int fill, int writeMode);
int DrawCircleToZBuffer(int x, int y, int radius, int fill, int writeMode);
int DrawQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int fill, int writeMode);
int DrawTriangleToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int fill, int writeMode);
int DrawRoundedRectToZBuffer(int x1, int y1, int x2, int y2, int rx, int ry, int fill, int writeMode);

// ---- Graphs (always with transparency: transparent pixels write no depth) ----
int PutGraphToZBuffer(int x, int y, int graph, int writeMode);
int PutGraphTurnedToZBuffer(int x, int y, int graph, int writeMode);
int PutGraphStretchedToZBuffer(int x1, int y1, int x2, int y2, int graph, int writeMode);
int PutGraphQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int writeMode);
int PutGraphRotatedToZBuffer(int x, int y, double scale, double angle, int graph, int writeMode, int turnFlag);
int PutGraphRotatedFastToZBuffer(int x, int y, float scale, float angle, int graph, int writeMode, int turnFlag);
int PutGraphRotatedAtToZBuffer(int x, int y, int cx, int cy, double scale, double angle, int graph, int writeMode,
                               int turnFlag);
int PutGraphRotatedAtFastToZBuffer(int x, int y, int cx, int cy, float scale, float angle, int graph, int writeMode,
                                   int turnFlag);
int PutGraphRotatedXYToZBuffer(int x, int y, int cx, int cy, double xScale, double yScale, double angle, int graph,
                               int writeMode, int turnFlag);
int PutGraphRotatedXYFastToZBuffer(int x, int y, int cx, int cy, float xScale, float yScale, float angle, int graph,
                                   int writeMode, int turnFlag);

// ---- Text (white with a black edge; narrow strings in the font's encoding) ----
int DrawFontTextToZBuffer(int x, int y, const char *string, int font, int writeMode, int vertical);
int DrawDefaultFontTextToZBuffer(int x, int y, const char *string, int writeMode);
int DrawFontTextVerticalToZBuffer(int x, int y, const char *string, int font, int writeMode);
int DrawDefaultFontTextVerticalToZBuffer(int x, int y, const char *string, int writeMode);
int DrawFontTextScaledToZBuffer(int x, int y, double scaleX, double scaleY, const char *string, int font,
                                int writeMode, int vertical);
int DrawDefaultFontTextScaledToZBuffer(int x, int y, double scaleX, double scaleY, const char *string,
                                       int writeMode);
int DrawFontTextScaledVerticalToZBuffer(int x, int y, double scaleX, double scaleY, const char *string, int font,
                                        int writeMode);
int DrawDefaultFontTextScaledVerticalToZBuffer(int x, int y, double scaleX, double scaleY, const char *string,
                                               int writeMode);
int DrawFontTextQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int font, int writeMode,
                              int vertical, const char *string);
int DrawDefaultFontTextQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int writeMode,
                                     int vertical, const char *string);
int DrawFontTextRotatedToZBuffer(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                 double angle, int font, int writeMode, int vertical, const char *string);
int DrawDefaultFontTextRotatedToZBuffer(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                        double angle, int writeMode, int vertical, const char *string);

// ---- Formatted text: printf formats, the text cut to 2,047 bytes ----
int DrawFontFormatToZBuffer(int x, int y, int font, int writeMode, const char *format, ...);
int DrawDefaultFontFormatToZBuffer(int x, int y, int writeMode, const char *format, ...);
int DrawFontFormatVerticalToZBuffer(int x, int y, int font, int writeMode, const char *format, ...);
int DrawDefaultFontFormatVerticalToZBuffer(int x, int y, int writeMode, const char *format, ...);
int DrawFontFormatScaledToZBuffer(int x, int y, double scaleX, double scaleY, int font, int writeMode,
                                  const char *format, ...);
int DrawDefaultFontFormatScaledToZBuffer(int x, int y, double scaleX, double scaleY, int writeMode,
                                         const char *format, ...);
int DrawFontFormatScaledVerticalToZBuffer(int x, int y, double scaleX, double scaleY, int font, int writeMode,
                                          const char *format, ...);
int DrawDefaultFontFormatScaledVerticalToZBuffer(int x, int y, double scaleX, double scaleY, int writeMode,
                                                 const char *format, ...);
int DrawFontFormatQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int font,
                                int writeMode, int vertical, const char *format, ...);
int DrawDefaultFontFormatQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int writeMode,
                                       int vertical, const char *format, ...);
int DrawFontFormatRotatedToZBuffer(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                   double angle, int font, int writeMode, int vertical, const char *format, ...);
int DrawDefaultFontFormatRotatedToZBuffer(int x, int y, double scaleX, double scaleY, double centreX,
                                          double centreY, double angle, int writeMode, int vertical,
                                          const char *format, ...);

} // namespace Quarn
