// Drawing into the Z buffer: the bracket that turns the 2D draw state into a
// depth-only mode and back (BeginZBufferDraw, EndZBufferDraw, with the saved
// state in ZBufferDrawSave), and the family of calls that run one ordinary
// shape, graph or text draw inside it. Programs call them to cut holes into
// (write mode 0) or open up (write mode 1) later 2D drawing that has the
// depth test on. Inside the bracket the blend mode is BLEND_ZONLY, which the
// back ends draw into depth alone and the software renderer not at all.

#include "Quarn/QnGraphicsZBuffer.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnCharPrint.h"
#include "Quarn/QnFont.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnGraphicsSwitch.h"
#include "Quarn/QnMemImg.h"

#include <cstdarg>

namespace Quarn {

namespace {

// Depths written by the two write modes: 0.0 fails and 0.9 passes the
// less-or-equal test of a later draw at the default 2D depth of 0.2.
constexpr float HIDING_DEPTH = 0.0f;
// A later draw at a depth above 0.9 would fail against this value too, so showing only opens the
// area for 2D draws at depths up to 0.9.
constexpr float SHOWING_DEPTH = 0.9f;
// Raw mode numbers handed as they stand to SetAlphaTestMode and SetZCompare, so they must match
// the values those setters accept.
constexpr int ALPHA_TEST_GREATER = 5;
constexpr int Z_COMPARE_ALWAYS = 8;
// Byte size of the formatted members' stack buffer, terminator included, so at most 2047
// characters of formatted text reach the draw.
constexpr int FORMAT_BYTES = 2048;

// Colour handed to every shape and text draw; with BLEND_ZONLY in force the covered pixels, not
// this colour, decide what the depth buffer gets.
uint32_t White() { return PackScreenColor(255, 255, 255); }
// Edge colour for the plain text members and for the formatted quadrangle and rotated ones.
uint32_t Black() { return PackScreenColor(0, 0, 0); }

// One member: the draw inside the bracket; its own result is dropped, the
// state is put back whatever it did.
template <class Draw> int DrawIntoZBuffer(int writeMode, Draw draw)
{
    // Begin overwrites the single ZBufferDrawSave record, so brackets must not nest: an inner
    // Begin would replace the outer saved state, and End would then restore the depth-only mode.
    BeginZBufferDraw(writeMode);
    // Runs synchronously, while the lambda's captured references to the caller's arguments are
    // still alive.
    draw();
    EndZBufferDraw();
    // Always 0, whether the draw succeeded or not.
    return 0;
}

// The formatted members' text in the narrow encoding, cut to fit the buffer.
void FormatText(char (&text)[FORMAT_BYTES], const char *format, va_list args)
{
    // Starts empty so that the draw gets an empty string if NarrowVsnprintf writes nothing.
    text[0] = '\0';
    NarrowVsnprintf(text, FORMAT_BYTES, format, args);
    // Forces a terminator into the last byte, so the string ends inside the buffer even when the
    // output was cut.
    text[FORMAT_BYTES - 1] = '\0';
}

} // namespace

// ---- The bracket ---------------------------------------------------------------------------------

int BeginZBufferDraw(int writeMode)
{
    // Takes the single global state record; the save below snapshots nine of its fields, covering
    // both the 2D and the 3D Z groups, for EndZBufferDraw.
    GraphicsStateRecord &g = GraphicsState;
    ZBufferDrawSave = {g.depth2D,       g.blendMode,  g.blendParam, g.alphaTestMode, g.alphaTestParam,
                       g.zCompare2D,    g.zWrite2D,   g.zCompare3D, g.zWrite3D};
    // Any non-zero writeMode counts as showing: writeMode 2 also writes 0.9, while only 0 writes
    // 0.0.
    g.depth2D = writeMode != 0 ? SHOWING_DEPTH : HIDING_DEPTH;
    // Each setter leaves a value already in force alone, so a run of draws
    // into the Z buffer flushes the device batch only for what changes.
    SelectBlendMode(BLEND_ZONLY, 255);
    // The alpha mode and parameter in force before were saved above and come back in
    // EndZBufferDraw.
    SetAlphaTestMode(ALPHA_TEST_GREATER, 0);
    // Depth write and compare go through the general setters, which change the 2D and the 3D group
    // together; the saved 3D values are what lets End undo both.
    EnableZWrite(1);
    SetZCompare(Z_COMPARE_ALWAYS);
    // Always 0; no setter result is checked.
    return 0;
}

// Restores exactly what the last BeginZBufferDraw saved; if called without a matching Begin, it
// applies whatever ZBufferDrawSave holds.
int EndZBufferDraw()
{
    const ZBufferDrawSaveRecord &saved = ZBufferDrawSave;
    // Both Z groups go back to the 2D values first, the 3D group to its own
    // at the end: the general setters write both groups at once.
    SetZCompare(saved.zCompare2D);
    EnableZWrite(saved.zWrite2D);
    // Alpha test and blend go back in the reverse of Begin's order, each with the parameter saved
    // beside it.
    SetAlphaTestMode(saved.alphaTestMode, saved.alphaTestParam);
    SelectBlendMode(saved.blendMode, saved.blendParam);
    // Written directly, as Begin wrote it; no setter is involved.
    GraphicsState.depth2D = saved.depth2D;
    SetZCompareFor3D(saved.zCompare3D);
    EnableZWriteFor3D(saved.zWrite3D);
    return 0;
}

// ---- Shapes --------------------------------------------------------------------------------------

int DrawBoxToZBuffer(int x1, int y1, int x2, int y2, int fill, int writeMode)
{
    // Outline or filled rectangle from (x1, y1) to (x2, y2), stamped at the depth that writeMode
    // picks; any non-zero fill selects the filled form, so fill 2 fills too.
    return DrawIntoZBuffer(writeMode, [&] {
        return fill ? FillRectangle(x1, y1, x2, y2, White()) : OutlineRectangle(x1, y1, x2, y2, White());
    });
}

int DrawCircleToZBuffer(int x, int y, int radius, int fill, int writeMode)
{
    // Circle of the given radius around (x, y); fill is passed on as it stands, and the trailing 1
    // is the same on every call.
    return DrawIntoZBuffer(writeMode, [&] { return DrawCircleShape(x, y, radius, White(), fill, 1); });
}

int DrawQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int fill, int writeMode)
{
    // Four corners in the order given; how they are joined is up to DrawQuadShape, and this member
    // only adds the bracket.
    return DrawIntoZBuffer(writeMode,
                           [&] { return DrawQuadShape(x1, y1, x2, y2, x3, y3, x4, y4, White(), fill); });
}

int DrawTriangleToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int fill, int writeMode)
{
    // Triangle draw bracketed the same way; DrawIntoZBuffer drops its result like every other
    // member's.
    return DrawIntoZBuffer(writeMode, [&] { return DrawTriangleShape(x1, y1, x2, y2, x3, y3, White(), fill); });
}

int DrawRoundedRectToZBuffer(int x1, int y1, int x2, int y2, int rx, int ry, int fill, int writeMode)
{
    // rx and ry reach DrawRoundedRectangle unchanged, with no check here.
    return DrawIntoZBuffer(writeMode,
                           [&] { return DrawRoundedRectangle(x1, y1, x2, y2, rx, ry, White(), fill); });
}

// ---- Graphs --------------------------------------------------------------------------------------

int PutGraphToZBuffer(int x, int y, int graph, int writeMode)
{
    // Stamps the graph's shape into depth; every graph member passes 1 as the flag after graph.
    return DrawIntoZBuffer(writeMode, [&] { return PutGraph(x, y, graph, 1); });
}

int PutGraphTurnedToZBuffer(int x, int y, int graph, int writeMode)
{
    // Same as PutGraphToZBuffer but with the turned draw; x and y keep the meaning PutGraphTurned
    // gives them.
    return DrawIntoZBuffer(writeMode, [&] { return PutGraphTurned(x, y, graph, 1); });
}

int PutGraphStretchedToZBuffer(int x1, int y1, int x2, int y2, int graph, int writeMode)
{
    // The graph stretched over the rectangle from (x1, y1) to (x2, y2); no size check is made
    // here.
    return DrawIntoZBuffer(writeMode, [&] { return PutGraphStretched(x1, y1, x2, y2, graph, 1); });
}

// PutGraphQuad is the quadrangle core itself with quad flag 0.
int PutGraphQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int writeMode)
{
    // Corners go to PutGraphQuad in the order given.
    return DrawIntoZBuffer(writeMode, [&] { return PutGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, 1); });
}

int PutGraphRotatedToZBuffer(int x, int y, double scale, double angle, int graph, int writeMode, int turnFlag)
{
    // scale and angle stay double; turnFlag follows the fixed flag 1.
    return DrawIntoZBuffer(writeMode, [&] { return PutGraphRotated(x, y, scale, angle, graph, 1, turnFlag); });
}

int PutGraphRotatedFastToZBuffer(int x, int y, float scale, float angle, int graph, int writeMode, int turnFlag)
{
    // The float twin of the rotated member, taking scale and angle as floats.
    return DrawIntoZBuffer(writeMode, [&] { return PutGraphRotatedFast(x, y, scale, angle, graph, 1, turnFlag); });
}

int PutGraphRotatedAtToZBuffer(int x, int y, int cx, int cy, double scale, double angle, int graph, int writeMode,
                               int turnFlag)
{
    // cx and cy are passed along with x and y to PutGraphRotatedAt; the other arguments go as in
    // the rotated member.
    return DrawIntoZBuffer(writeMode,
                           [&] { return PutGraphRotatedAt(x, y, cx, cy, scale, angle, graph, 1, turnFlag); });
}

int PutGraphRotatedAtFastToZBuffer(int x, int y, int cx, int cy, float scale, float angle, int graph, int writeMode,
                                   int turnFlag)
{
    // Float form of the member above; only the parameter types differ.
    return DrawIntoZBuffer(writeMode,
                           [&] { return PutGraphRotatedAtFast(x, y, cx, cy, scale, angle, graph, 1, turnFlag); });
}

int PutGraphRotatedXYToZBuffer(int x, int y, int cx, int cy, double xScale, double yScale, double angle, int graph,
                               int writeMode, int turnFlag)
{
    // Separate x and y scales, in double.
    return DrawIntoZBuffer(
        writeMode, [&] { return PutGraphRotatedXY(x, y, cx, cy, xScale, yScale, angle, graph, 1, turnFlag); });
}

int PutGraphRotatedXYFastToZBuffer(int x, int y, int cx, int cy, float xScale, float yScale, float angle, int graph,
                                   int writeMode, int turnFlag)
{
    // Float form of the separate-scale member.
    return DrawIntoZBuffer(
        writeMode, [&] { return PutGraphRotatedXYFast(x, y, cx, cy, xScale, yScale, angle, graph, 1, turnFlag); });
}

// ---- Text ----------------------------------------------------------------------------------------

int DrawFontTextToZBuffer(int x, int y, const char *string, int font, int writeMode, int vertical)
{
    // string and vertical reach DrawFontText unchanged, drawn as white text with a black edge.
    return DrawIntoZBuffer(writeMode,
                           [&] { return DrawFontText(x, y, string, White(), font, Black(), vertical); });
}

int DrawDefaultFontTextToZBuffer(int x, int y, const char *string, int writeMode)
{
    // Default-font form; it takes no font and no vertical flag.
    return DrawIntoZBuffer(writeMode, [&] { return DrawDefaultFontText(x, y, string, White(), Black()); });
}

int DrawFontTextVerticalToZBuffer(int x, int y, const char *string, int font, int writeMode)
{
    // Vertical form with a font; unlike DrawFontTextToZBuffer it has no vertical parameter to
    // pass.
    return DrawIntoZBuffer(writeMode, [&] { return DrawFontTextVertical(x, y, string, White(), font, Black()); });
}

int DrawDefaultFontTextVerticalToZBuffer(int x, int y, const char *string, int writeMode)
{
    // Default-font vertical form, with no flag.
    return DrawIntoZBuffer(writeMode, [&] { return DrawDefaultFontTextVertical(x, y, string, White(), Black()); });
}

int DrawFontTextScaledToZBuffer(int x, int y, double scaleX, double scaleY, const char *string, int font,
                                int writeMode, int vertical)
{
    // Scale factors are passed as given; a zero scale is not caught here.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawFontTextScaled(x, y, scaleX, scaleY, string, White(), font, Black(), vertical);
    });
}

int DrawDefaultFontTextScaledToZBuffer(int x, int y, double scaleX, double scaleY, const char *string, int writeMode)
{
    // Default-font scaled form with no vertical flag.
    return DrawIntoZBuffer(writeMode,
                           [&] { return DrawDefaultFontTextScaled(x, y, scaleX, scaleY, string, White(), Black()); });
}

int DrawFontTextScaledVerticalToZBuffer(int x, int y, double scaleX, double scaleY, const char *string, int font,
                                        int writeMode)
{
    // Scaled vertical draw with a font.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawFontTextScaledVertical(x, y, scaleX, scaleY, string, White(), font, Black());
    });
}

int DrawDefaultFontTextScaledVerticalToZBuffer(int x, int y, double scaleX, double scaleY, const char *string,
                                               int writeMode)
{
    // Default-font scaled vertical draw.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawDefaultFontTextScaledVertical(x, y, scaleX, scaleY, string, White(), Black());
    });
}

int DrawFontTextQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int font, int writeMode,
                              int vertical, const char *string)
{
    // DrawFontTextQuad places the text into the quadrangle; string comes last here, after
    // vertical.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawFontTextQuad(x1, y1, x2, y2, x3, y3, x4, y4, White(), font, Black(), vertical, string);
    });
}

int DrawDefaultFontTextQuadToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int writeMode,
                                     int vertical, const char *string)
{
    // Default-font quadrangle form, with string again last.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawDefaultFontTextQuad(x1, y1, x2, y2, x3, y3, x4, y4, White(), Black(), vertical, string);
    });
}

int DrawFontTextRotatedToZBuffer(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                 double angle, int font, int writeMode, int vertical, const char *string)
{
    // centreX and centreY go with the scales and angle; the argument order differs from the graph
    // rotations, so check it when changing either.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawFontTextRotated(x, y, scaleX, scaleY, centreX, centreY, angle, White(), font, Black(), vertical,
                                   string);
    });
}

int DrawDefaultFontTextRotatedToZBuffer(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                        double angle, int writeMode, int vertical, const char *string)
{
    // Default-font rotated form.
    return DrawIntoZBuffer(writeMode, [&] {
        return DrawDefaultFontTextRotated(x, y, scaleX, scaleY, centreX, centreY, angle, White(), Black(), vertical,
                                          string);
    });
}

// ---- Formatted text ------------------------------------------------------------------------------
// Each formats into `text` and draws like its plain twin, but with edge
// value 0 in the horizontal, vertical and scaled forms (black from
// PackScreenColor in the quadrangle and rotated ones) and horizontally where
// it takes no vertical flag.

#define QN_ZBUFFER_FORMAT_MEMBER(name, parameters, draw)                                                             \
    int name parameters                                                                                                \
    {                                                                                                                  \
        char text[FORMAT_BYTES];                                                                                       \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        FormatText(text, format, args);                                                                                \
        va_end(args);                                                                                                  \
        return DrawIntoZBuffer(writeMode, [&] { return draw; });                                                      \
    }

// Each expansion defines one variadic member; the macro body uses the parameters named format and
// writeMode and the local text, so every parameter list must keep those names.
QN_ZBUFFER_FORMAT_MEMBER(DrawFontFormatToZBuffer, (int x, int y, int font, int writeMode, const char *format, ...),
                         DrawFontText(x, y, text, White(), font, 0, 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawDefaultFontFormatToZBuffer, (int x, int y, int writeMode, const char *format, ...),
                         DrawDefaultFontText(x, y, text, White(), 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawFontFormatVerticalToZBuffer,
                         (int x, int y, int font, int writeMode, const char *format, ...),
                         DrawFontTextVertical(x, y, text, White(), font, 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawDefaultFontFormatVerticalToZBuffer,
                         (int x, int y, int writeMode, const char *format, ...),
                         DrawDefaultFontTextVertical(x, y, text, White(), 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawFontFormatScaledToZBuffer,
                         (int x, int y, double scaleX, double scaleY, int font, int writeMode, const char *format, ...),
                         DrawFontTextScaled(x, y, scaleX, scaleY, text, White(), font, 0, 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawDefaultFontFormatScaledToZBuffer,
                         (int x, int y, double scaleX, double scaleY, int writeMode, const char *format, ...),
                         DrawDefaultFontTextScaled(x, y, scaleX, scaleY, text, White(), 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawFontFormatScaledVerticalToZBuffer,
                         (int x, int y, double scaleX, double scaleY, int font, int writeMode, const char *format, ...),
                         DrawFontTextScaledVertical(x, y, scaleX, scaleY, text, White(), font, 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawDefaultFontFormatScaledVerticalToZBuffer,
                         (int x, int y, double scaleX, double scaleY, int writeMode, const char *format, ...),
                         DrawDefaultFontTextScaledVertical(x, y, scaleX, scaleY, text, White(), 0))
QN_ZBUFFER_FORMAT_MEMBER(DrawFontFormatQuadToZBuffer,
                         (int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int font, int writeMode,
                          int vertical, const char *format, ...),
                         DrawFontTextQuad(x1, y1, x2, y2, x3, y3, x4, y4, White(), font, Black(), vertical, text))
QN_ZBUFFER_FORMAT_MEMBER(DrawDefaultFontFormatQuadToZBuffer,
                         (int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int writeMode, int vertical,
                          const char *format, ...),
                         DrawDefaultFontTextQuad(x1, y1, x2, y2, x3, y3, x4, y4, White(), Black(), vertical, text))
QN_ZBUFFER_FORMAT_MEMBER(DrawFontFormatRotatedToZBuffer,
                         (int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                          int font, int writeMode, int vertical, const char *format, ...),
                         DrawFontTextRotated(x, y, scaleX, scaleY, centreX, centreY, angle, White(), font, Black(),
                                             vertical, text))
QN_ZBUFFER_FORMAT_MEMBER(DrawDefaultFontFormatRotatedToZBuffer,
                         (int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                          int writeMode, int vertical, const char *format, ...),
                         DrawDefaultFontTextRotated(x, y, scaleX, scaleY, centreX, centreY, angle, White(), Black(),
                                                    vertical, text))

#undef QN_ZBUFFER_FORMAT_MEMBER

} // namespace Quarn
