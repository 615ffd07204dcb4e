// Public header of the graph filters and blends: a filter changes the pixels
// of a graph (or of a rectangle of it) in place or into another graph; a blend
// combines a graph with a second "blend" graph into a destination graph. The
// parameters after the type depend on the type (see the two lists below); all
// are int. Each entry returns 0, or -1 for a bad handle, type, rectangle or
// parameter; a call whose clipped area is empty returns 0 and does nothing.
#pragma once

namespace Quarn {

// Filter types and the parameters that follow them.
enum GraphFilterType {
    GRAPH_FILTER_MONO = 0,               // Cb tint, Cr tint (-255..255)
    GRAPH_FILTER_GAUSS = 1,              // pixel width, strength (x100)
    GRAPH_FILTER_DOWN_SCALE = 2,         // divisor: 2, 4 or 8 after rounding up
    GRAPH_FILTER_BRIGHT_CLIP = 3,        // compare kind, threshold, fill flag, fill colour, fill alpha
    GRAPH_FILTER_BRIGHTNESS_SCALE = 4,   // low brightness, high brightness
    GRAPH_FILTER_HSB = 5,                // kind, hue, saturation, brightness
    GRAPH_FILTER_INVERT = 6,
    GRAPH_FILTER_LEVEL = 7,              // input low, input high, gamma (x100), output low, output high
    GRAPH_FILTER_TWO_COLOR = 8,          // threshold, low colour, low alpha, high colour, high alpha
    GRAPH_FILTER_GRADIENT_MAP = 9,       // gradient graph, reverse flag
    GRAPH_FILTER_PREMULTIPLIED_ALPHA = 10,
    GRAPH_FILTER_INTERPOLATED_ALPHA = 11,
    GRAPH_FILTER_Y2UV2_TO_RGB = 12,
    GRAPH_FILTER_Y2UV1_TO_RGB = 13,      // UV graph: full, half or quarter width and height
    GRAPH_FILTER_Y2UV2_TO_RGB_RRA = 14,
    GRAPH_FILTER_Y2UV1_TO_RGB_RRA = 15,  // UV graph, as 13
    GRAPH_FILTER_BICUBIC = 16,           // two values (shader path only)
    GRAPH_FILTER_LANCZOS3 = 17,          // two values (shader path only)
    // 18-24: 3-9 on premultiplied-alpha graphs, same parameters.
    GRAPH_FILTER_PMA_BRIGHT_CLIP = 18,
    GRAPH_FILTER_PMA_BRIGHTNESS_SCALE = 19,
    GRAPH_FILTER_PMA_HSB = 20,
    GRAPH_FILTER_PMA_INVERT = 21,
    GRAPH_FILTER_PMA_LEVEL = 22,
    GRAPH_FILTER_PMA_TWO_COLOR = 23,
    GRAPH_FILTER_PMA_GRADIENT_MAP = 24,
    GRAPH_FILTER_TYPE_COUNT = 25
};

// Blend types; only RGBA mix takes parameters: the channel selectors of the
// output red, green, blue and alpha (0-3 source R, G, B, A; 4-7 blend R, G, B, A).
enum GraphBlendType {
    GRAPH_BLEND_NORMAL = 0,
    GRAPH_BLEND_RGBA_MIX = 1,
    GRAPH_BLEND_MULTIPLE = 2,
    GRAPH_BLEND_DIFFERENCE = 3,
    GRAPH_BLEND_ADD = 4,
    GRAPH_BLEND_SCREEN = 5,
    GRAPH_BLEND_OVERLAY = 6,
    GRAPH_BLEND_DODGE = 7,
    GRAPH_BLEND_BURN = 8,
    GRAPH_BLEND_DARKEN = 9,
    GRAPH_BLEND_LIGHTEN = 10,
    GRAPH_BLEND_SOFT_LIGHT = 11,
    GRAPH_BLEND_HARD_LIGHT = 12,
    GRAPH_BLEND_EXCLUSION = 13,
    GRAPH_BLEND_NORMAL_ALPHA_CH = 14,
    GRAPH_BLEND_ADD_ALPHA_CH = 15,
    GRAPH_BLEND_MULTIPLE_A_ONLY = 16,
    // 17-33: 0-16 in the same order on premultiplied-alpha graphs.
    GRAPH_BLEND_PMA_FIRST = 17,
    GRAPH_BLEND_PMA_RGBA_MIX = 18,
    GRAPH_BLEND_TYPE_COUNT = 34
};

int ApplyGraphFilter(int graph, int type, ...);
int ApplyGraphFilterTo(int source, int destination, int type, ...);
// (x1, y1)-(x2, y2) of the source, right and bottom exclusive, lands at
// (destX, destY) of the destination.
int ApplyGraphFilterRectTo(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                           int type, ...);
// ratio 0-255 (clamped) weighs the blend graph.
int ApplyGraphBlend(int graph, int blendGraph, int ratio, int type, ...);
int ApplyGraphBlendTo(int source, int blendGraph, int destination, int ratio, int type, ...);
int ApplyGraphBlendRectTo(int source, int blendGraph, int destination, int x1, int y1, int x2, int y2, int blendX,
                          int blendY, int destX, int destY, int ratio, int type, ...);

// Forgets the shaders the back ends loaded for the filters; they call it when
// they set up a device. 0.
int ResetGraphFilterShaderCache();
// Lets the platform side of the filters refresh itself; does nothing here. 0.
int RefreshGraphFilterPlatform();

} // namespace Quarn
