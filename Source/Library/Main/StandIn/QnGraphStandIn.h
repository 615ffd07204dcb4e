// What the temporary graph area records for tests: every graph it was asked
// to make, derive, release or fill, and the answers it gives. Graphs are
// made only while makeGraphs is set; handles are plain counters.
#pragma once

#include "QnGraph.h"

namespace Quarn {

constexpr int GRAPH_STANDIN_CALLS = 256;

enum GraphStandInCallKind : int32_t {
    GRAPH_CALL_CREATE = 1,
    GRAPH_CALL_DERIVE,
    GRAPH_CALL_RELEASE,
    GRAPH_CALL_ATTACH_LOST_FLAG,
    GRAPH_CALL_BLT,
};

struct GraphStandInCall {
    int32_t kind;
    int32_t graph;      // the graph made or acted on
    int32_t x, y, width, height;   // size made, or the rectangle placed at (x, y)
    int32_t sourceX, sourceY;      // where a transferred rectangle starts in the image
    int32_t sourceGraph;           // the graph a derived one shares
    int32_t paletted;
    int32_t paletteBits;
    GRAPHCREATEPARAM param;
    const BASEIMAGE *image;
    int32_t *lostFlag;
};

struct GraphStandInRecord {
    int32_t makeGraphs;        // 0: every creation fails
    int32_t device;            // G_Hw_HasDevice's answer
    int32_t maxTextureSize;
    int32_t paletted;
    int32_t nextGraph;
    int32_t callCount;         // calls kept below, oldest first; later ones are dropped
    GraphStandInCall calls[GRAPH_STANDIN_CALLS];
};
extern GraphStandInRecord GraphStandIn;

// Clears the record and sets the answers; a device exists while graphs are
// made.
void ResetGraphStandIn(int makeGraphs, int maxTextureSize);

} // namespace Quarn
