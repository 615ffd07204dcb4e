// The Direct3D 9 blend programme's fixed data: D3D9BlendModeTable (the blend
// factors, operation, blend kind and alpha-test flag of every blend mode) and
// the fixed-function texture-stage programmes, written once below in a short
// stage notation and turned into stage records the first time the blend
// programme (QnD3D9Blend.cpp) asks for them.
//
// The notation, one stage per "colour / alpha tcN", stages separated by ";":
//   X          select the first argument X        ^X        select the second argument X
//   X*Y        modulate                           4*X*Y     modulate four times
//   X+Y, X-Y   add, subtract                      bfa, bca, bda(X,Y)  blend by the factor's,
//                                                 the current and the diffuse alpha
// Arguments: T texture, D diffuse, Cur current, F texture factor, S specular;
// (1-X) the complement, X.a the alpha replicated. An argument not written is
// left as the device has it.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include <cstring>

namespace Quarn {

// Indexed by the blend programme's BlendRow (0 to D3D9_BLEND_MODE_ROWS-1). BuildFromSettings reads
// columns 0, 1, 3 and 4 into the destination, source, operation and enable states, column 2 as the
// blend kind that picks the stage programme, and column 6 for an alpha test at reference 0,
// GREATER when blending is on. A -1 factor is left as the device has it, as rows 0, 6 and 7 do.
// For example, row 1 gives source SRCALPHA and destination INVSRCALPHA with kind 0. Row 3 is
// swapped for row 16 (reverse subtract) when the device has a blend operation.
const int32_t D3D9BlendModeTable[D3D9_BLEND_MODE_ROWS][7] = {
    // destination, source, kind, operation, blend enable, (unused), alpha-test flag
    {-1, -1, 0, D3DBLENDOP_ADD, 0, 0, 1},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD, 1, 1, 1},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0, D3DBLENDOP_ADD, 1, 0, 0},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD, 1, 0, 1},
    {-1, -1, 0, D3DBLENDOP_ADD, 0, 0, 1},
    {-1, -1, 0, D3DBLENDOP_ADD, 0, 0, 1},
    {D3DBLEND_ONE, D3DBLEND_ZERO, 0, D3DBLENDOP_ADD, 1, 0, 0},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0, D3DBLENDOP_ADD, 1, 0, 0},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 2, D3DBLENDOP_ADD, 1, 1, 1},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 1, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 3, D3DBLENDOP_ADD, 1, 1, 1},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 3, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_ZERO, D3DBLEND_ONE, 0, D3DBLENDOP_ADD, 1, 0, 0},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 0, D3DBLENDOP_ADD, 1, 0, 0},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_REVSUBTRACT, 1, 0, 1},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 4, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_ONE, D3DBLEND_ONE, 4, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_ONE, D3DBLEND_ONE, 4, D3DBLENDOP_REVSUBTRACT, 1, 0, 1},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 5, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 6, D3DBLENDOP_ADD, 1, 0, 1},
    {D3DBLEND_ONE, D3DBLEND_ONE, 6, D3DBLENDOP_ADD, 1, 0, 1},
};

namespace {

// The textured programmes by blend kind and blend texture (0 none); each
// line serves the variants named by its three digits (modulate colour,
// modulate alpha, texture-alpha variant).
struct TexturedListing {
    // Blend kind 0 to 6, the same value as the blend table's column 2; it adds 48 per step to the
    // row.
    int kind;
    // 0 for no blend texture, otherwise the blend graph kind plus one (1 mix, 2 border wipe, 3
    // alpha mask); it adds 12 per step, matching "12 * (c.blendGraphKind + 1)" in BuildBlendGraph.
    int blendTexture;
    // Three-digit codes separated by single spaces, with no trailing space. For example, "101" is
    // modulate colour 1, modulate alpha 0, variant 1, which gives 1 + 0 + 6 = 7 before the kind
    // and blend-texture offsets.
    const char *variants;
    // The stage notation described at the head of the file; an empty string yields a programme
    // with no stages.
    const char *stages;
};

// Each code of each listing fills one row of the store. The highest row is kind 6, blend texture
// 3, code "112": 2 + 3 + 6 + 36 + 288 = 335, so D3D9_STAGE_PROGRAMME_COUNT must exceed that.
constexpr TexturedListing TexturedListings[] = {
    {0, 0, "000 010", "T / ^D tc0"},
    {0, 0, "001 002", "T / T tc0"},
    {0, 0, "011 012", "T / T*D tc0"},
    {0, 0, "100 110", "T*D / ^D tc0"},
    {0, 0, "101 102", "T*D / T tc0"},
    {0, 0, "111 112", "T*D / T*D tc0"},
    {1, 0, "000 010", "T / ^D tc0 ; bca(Cur,F) / Cur tc1"},
    {1, 0, "001 002", "T / T tc0 ; bca(Cur,F) / Cur tc1"},
    {1, 0, "011 012", "T / T*D tc0 ; bca(Cur,F) / Cur tc1"},
    {1, 0, "100 110", "T*D / ^D tc0 ; bca(Cur,F) / Cur tc1"},
    {1, 0, "101 102", "T*D / T tc0 ; bca(Cur,F) / Cur tc1"},
    {1, 0, "111 112", "T*D / T*D tc0 ; bca(Cur,F) / Cur tc1"},
    {2, 0, "000 010", "(1-T) / ^D tc0"},
    {2, 0, "001 002", "(1-T) / T tc0"},
    {2, 0, "011 012", "(1-T) / T*D tc0"},
    {2, 0, "100 110", "(1-T)*D / ^D tc0"},
    {2, 0, "101 102", "(1-T)*D / T tc0"},
    {2, 0, "111 112", "(1-T)*D / T*D tc0"},
    {3, 0, "000 010 100 110", "4*T*D / ^D tc0"},
    {3, 0, "001 002 101 102", "4*T*D / T tc0"},
    {3, 0, "011 012 111 112", "4*T*D / T*D tc0"},
    {4, 0, "000", "T / ^D tc0"},
    {4, 0, "001 002", "T / T tc0"},
    {4, 0, "010", "T*D.a / ^D tc0"},
    {4, 0, "011 012", "T*D.a / T*D tc0"},
    {4, 0, "100", "T*D / ^D tc0"},
    {4, 0, "101 102", "T*D / T tc0"},
    {4, 0, "110", "T*D / ^D tc0 ; Cur*D.a / Cur tc0"},
    {4, 0, "111 112", "T*D / T*D tc0 ; Cur*D.a / Cur tc0"},
    {5, 0, "000", "(1-T) / ^D tc0"},
    {5, 0, "001 002", "(1-T) / T tc0"},
    {5, 0, "010", "(1-T)*D.a / ^D tc0"},
    {5, 0, "011 012", "(1-T)*D.a / T*D tc0"},
    {5, 0, "100", "(1-T)*D / ^D tc0"},
    {5, 0, "101 102", "(1-T)*D / T tc0"},
    {5, 0, "110", "(1-T)*D / ^D tc0 ; Cur*D.a / Cur tc0"},
    {5, 0, "111 112", "(1-T)*D / T*D tc0 ; Cur*D.a / Cur tc0"},
    {6, 0, "000 100", "4*T*D / ^D tc0"},
    {6, 0, "001 002 101 102", "4*T*D / T tc0"},
    {6, 0, "010 110", "4*T*D / ^D tc0 ; Cur*D.a / Cur tc0"},
    {6, 0, "011 012 111 112", "4*T*D / T*D tc0 ; Cur*D.a / Cur tc0"},
    // With a blend texture (1 mix, 2 border wipe, 3 alpha mask): the blend
    // texture is always sampled through coordinate set 0, the graph through set 1.
    {0, 1, "000 001 002", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1"},
    {0, 1, "010 011 012 100 101 102 110 111 112", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; Cur*D / Cur*D tc0"},
    {0, 2, "000", "^D / T+F tc0 ; T / Cur*D tc1"},
    {0, 2, "001", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T / T*Cur tc1"},
    {0, 2, "002", "^D / T+F tc0 ; T / T*Cur tc1"},
    {0, 2, "010", "^D / T+F tc0 ; T / D*Cur tc1"},
    {0, 2, "011", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T / T*Cur tc1 ; Cur / D*Cur tc0"},
    {0, 2, "012", "^D / T+F tc0 ; T / T*Cur tc1 ; Cur / D*Cur tc1"},
    {0, 2, "100", "^D / T+F tc0 ; T*D / Cur*D tc1"},
    {0, 2, "101", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T*D / T*Cur tc1"},
    {0, 2, "102", "^D / T+F tc0 ; T*D / T*Cur tc1"},
    {0, 2, "110", "^D / T+F tc0 ; T*D / D*Cur tc1"},
    {0, 2, "111", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T*D / T*Cur tc1 ; Cur / D*Cur tc0"},
    {0, 2, "112", "^D / T+F tc0 ; T*D / T*Cur tc1 ; Cur / D*Cur tc1"},
    {0, 3, "000 001 002", "T / T tc1 ; Cur / Cur*T tc0"},
    {0, 3, "010 011 012 100 101 102 110 111 112", "T / T tc1 ; Cur / Cur*T tc0 ; Cur*D / Cur*D tc0"},
    {1, 1, "000 001 002 010 011 012 100 101 102 110 111 112", ""},   // no stages: these draw nothing
    {1, 2, "000 001 002 010 011 012 100 101 102 110 111 112", ""},   // no stages: these draw nothing
    {1, 3, "000 001 002 010 011 012 100 101 102 110 111 112", ""},   // no stages: these draw nothing
    {2, 1, "000 001 002 010 011 012 100 101 102 110 111 112", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; (1-Cur)*D / Cur*D tc0"},
    {2, 2, "000 010", "^D / T+F tc0 ; (1-T) / D*Cur tc1"},
    {2, 2, "001", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T) / T*Cur tc1"},
    {2, 2, "002", "^D / T+F tc0 ; (1-T) / T*Cur tc1"},
    {2, 2, "011", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T) / T*Cur tc1 ; Cur / D*Cur tc0"},
    {2, 2, "012", "^D / T+F tc0 ; (1-T) / T*Cur tc1 ; Cur / D*Cur tc1"},
    {2, 2, "100", "^D / T+F tc0 ; (1-T)*D / Cur*D tc1"},
    {2, 2, "101", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T)*D / T*Cur tc1"},
    {2, 2, "102", "^D / T+F tc0 ; (1-T)*D / T*Cur tc1"},
    {2, 2, "110", "^D / T+F tc0 ; (1-T)*D / D*Cur tc1"},
    {2, 2, "111", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T)*D / T*Cur tc1 ; Cur / D*Cur tc0"},
    {2, 2, "112", "^D / T+F tc0 ; (1-T)*D / T*Cur tc1 ; Cur / D*Cur tc1"},
    {2, 3, "000 001 002 010 011 012 100 101 102 110 111 112", "T / T tc1 ; Cur / Cur*T tc0 ; (1-Cur)*D / Cur*D tc0"},
    {3, 1, "000 001 002 010 011 012 100 101 102 110 111 112", "T / T tc0 ; Cur-T / Cur-T tc1 ; Cur*F / Cur*F tc0 ; Cur+T / Cur+T tc1 ; 4*Cur*D / Cur*D tc0"},
    {3, 2, "000 100", "^D / T+F tc0 ; 4*T*D / Cur*D tc1"},
    {3, 2, "001 101", "^D / T+F tc0 ; Cur / S*Cur tc1 ; 4*T*D / T*Cur tc1"},
    {3, 2, "002 102", "^D / T+F tc0 ; 4*T*D / T*Cur tc1"},
    {3, 2, "010 110", "^D / T+F tc0 ; 4*T*D / D*Cur tc1"},
    {3, 2, "011 111", "^D / T+F tc0 ; Cur / S*Cur tc1 ; 4*T*D / T*Cur tc1 ; Cur / D*Cur tc0"},
    {3, 2, "012 112", "^D / T+F tc0 ; 4*T*D / T*Cur tc1 ; Cur / D*Cur tc1"},
    {3, 3, "000 001 002", "T / T tc1 ; 4*Cur*D / Cur*T tc0"},
    {3, 3, "010 011 012 100 101 102 110 111 112", "T / T tc1 ; Cur / Cur*T tc0 ; 4*Cur*D / Cur*D tc0"},
    {4, 1, "000 001 002", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1"},
    {4, 1, "010 011 012", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; Cur*D.a / Cur*D tc0"},
    {4, 1, "100 101 102", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; Cur*D / Cur*D tc0"},
    {4, 1, "110 111 112", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; Cur*D / Cur*D tc0 ; Cur*D.a / Cur tc0"},
    {4, 2, "000", "^D / T+F tc0 ; T / Cur*D tc1"},
    {4, 2, "001", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T / T*Cur tc1"},
    {4, 2, "002", "^D / T+F tc0 ; T / T*Cur tc1"},
    {4, 2, "010", "^D / T+F tc0 ; T*D.a / D*Cur tc1"},
    {4, 2, "011", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T*D.a / T*Cur tc1 ; Cur / D*Cur tc0"},
    {4, 2, "012", "^D / T+F tc0 ; T*D.a / T*Cur tc1 ; Cur / D*Cur tc1"},
    {4, 2, "100", "^D / T+F tc0 ; T*D / Cur*D tc1"},
    {4, 2, "101", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T*D / T*Cur tc1"},
    {4, 2, "102", "^D / T+F tc0 ; T*D / T*Cur tc1"},
    {4, 2, "110", "^D / T+F tc0 ; T*D / D*Cur tc1 ; Cur*D.a / Cur tc0"},
    {4, 2, "111", "^D / T+F tc0 ; Cur / S*Cur tc1 ; T*D / T*Cur tc1 ; Cur*D.a / D*Cur tc0"},
    {4, 2, "112", "^D / T+F tc0 ; T*D / T*Cur tc1 ; Cur*D.a / D*Cur tc1"},
    {4, 3, "000 001 002", "T / T tc1 ; Cur / Cur*T tc0"},
    {4, 3, "010 011 012 110 111 112", "T*D.a / T tc1 ; Cur / Cur*T tc0 ; Cur*D / Cur*D tc0"},
    {4, 3, "100 101 102", "T / T tc1 ; Cur / Cur*T tc0 ; Cur*D / Cur*D tc0"},
    {5, 1, "000 001 002 100 101 102", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; (1-Cur)*D / Cur*D tc0"},
    {5, 1, "010 011 012", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; (1-Cur)*D.a / Cur*D tc0"},
    {5, 1, "110 111 112", "T / T tc0 ; bfa(Cur,T) / bfa(Cur,T) tc1 ; (1-Cur)*D / Cur*D tc0 ; Cur*D.a / Cur tc0"},
    {5, 2, "000", "^D / T+F tc0 ; (1-T) / D*Cur tc1"},
    {5, 2, "001", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T) / T*Cur tc1"},
    {5, 2, "002", "^D / T+F tc0 ; (1-T) / T*Cur tc1"},
    {5, 2, "010", "^D / T+F tc0 ; (1-T)*D.a / D*Cur tc1"},
    {5, 2, "011", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T)*D.a / T*Cur tc1 ; Cur / D*Cur tc0"},
    {5, 2, "012", "^D / T+F tc0 ; (1-T)*D.a / T*Cur tc1 ; Cur / D*Cur tc1"},
    {5, 2, "100", "^D / T+F tc0 ; (1-T)*D / Cur*D tc1"},
    {5, 2, "101", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T)*D / T*Cur tc1"},
    {5, 2, "102", "^D / T+F tc0 ; (1-T)*D / T*Cur tc1"},
    {5, 2, "110", "^D / T+F tc0 ; (1-T)*D / D*Cur tc1 ; Cur*D.a / Cur tc0"},
    {5, 2, "111", "^D / T+F tc0 ; Cur / S*Cur tc1 ; (1-T)*D / T*Cur tc1 ; Cur*D.a / D*Cur tc0"},
    {5, 2, "112", "^D / T+F tc0 ; (1-T)*D / T*Cur tc1 ; Cur*D.a / D*Cur tc1"},
    {5, 3, "000 001 002 100 101 102", "T / T tc1 ; Cur / Cur*T tc0 ; (1-Cur)*D / Cur*D tc0"},
    {5, 3, "010 011 012 110 111 112", "T / T tc1 ; Cur / Cur*T tc0 ; (1-Cur)*D / Cur*D tc0 ; Cur*D.a / Cur tc0"},
    {6, 1, "000 001 002 100 101 102", "T / T tc0 ; Cur-T / Cur-T tc1 ; Cur*F / Cur*F tc0 ; Cur+T / Cur+T tc1 ; 4*Cur*D / Cur*D tc0"},
    {6, 1, "010 011 012 110 111 112", "T / T tc0 ; Cur-T / Cur-T tc1 ; Cur*F / Cur*F tc0 ; Cur+T / Cur+T tc1 ; 4*Cur*D / Cur*D tc0 ; Cur*D.a / Cur tc0"},
    {6, 2, "000 100", "^D / T+F tc0 ; 4*T*D / Cur*D tc1"},
    {6, 2, "001 101", "^D / T+F tc0 ; Cur / S*Cur tc1 ; 4*T*D / T*Cur tc1"},
    {6, 2, "002 102", "^D / T+F tc0 ; 4*T*D / T*Cur tc1"},
    {6, 2, "010 110", "^D / T+F tc0 ; 4*T*D / D*Cur tc1 ; Cur*D.a / Cur tc0"},
    {6, 2, "011 111", "^D / T+F tc0 ; Cur / S*Cur tc1 ; 4*T*D / T*Cur tc1 ; Cur*D.a / D*Cur tc0"},
    {6, 2, "012 112", "^D / T+F tc0 ; 4*T*D / T*Cur tc1 ; Cur*D.a / D*Cur tc1"},
    {6, 3, "000 001 002", "T / T tc1 ; 4*Cur*D / Cur*T tc0"},
    {6, 3, "010 011 012 110 111 112", "T / T tc1 ; Cur / Cur*T tc0 ; 4*Cur*D / Cur*D tc0 ; Cur*D.a / Cur tc0"},
    {6, 3, "100 101 102", "T / T tc1 ; Cur / Cur*T tc0 ; 4*Cur*D / Cur*D tc0"},

};

// The untextured programmes by blend kind, and the inversion step of blend
// row 3 (subtraction without the device's blend operation).
constexpr const char *UntexturedListings[D3D9_BLEND_KINDS] = {
    "^D / ^D tc0",
    "bda(D,F) / ^D tc0",
    "(1-D) / ^D tc0",
    "4*D*T / ^D tc0",
    "D*D.a / ^D tc0",
    "(1-D)*D.a / ^D tc0",
    "4*D*T / ^D tc0 ; Cur*D.a / Cur tc0",
};
// With row 3 the factors (destination ZERO, source INVDESTCOLOR) invert the target by themselves,
// so the stage only passes the diffuse colour through.
constexpr const char *InversionListing = "D / ^D tc0";

// Must equal the LEAVE of the blend programme, whose StageFieldToSend sends nothing for a field
// holding it.
constexpr uint16_t LEAVE = 0xFFFF;

// Every field is left: no texture, coordinate set and result -1, and all operations and arguments
// LEAVE. The send code therefore sends nothing for any part a listing does not write.
D3D9StageRecord LeftStage() { return {nullptr, -1, -1, LEAVE, LEAVE, LEAVE, LEAVE, LEAVE, LEAVE}; }

// A word of the notation and what it stands for.
struct Word {
    // The notation's spelling, compared as a prefix of the remaining text.
    const char *text;
    // The Direct3D argument flag or texture operation the word stands for.
    uint16_t value;
};
// None of these names is a prefix of another, so the order of the list never changes which one
// matches.
constexpr Word ArgumentWords[] = {{"Cur", D3DTA_CURRENT}, {"T", D3DTA_TEXTURE}, {"D", D3DTA_DIFFUSE},
                                  {"F", D3DTA_TFACTOR},   {"S", D3DTA_SPECULAR}};
// The opening parenthesis is part of each word, so a matched function has already consumed it and
// Side only has to take the "," and ")".
constexpr Word FunctionWords[] = {{"bfa(", D3DTOP_BLENDFACTORALPHA},
                                  {"bca(", D3DTOP_BLENDCURRENTALPHA},
                                  {"bda(", D3DTOP_BLENDDIFFUSEALPHA}};
// These are read only between two arguments. A "-" that opens "(1-" is consumed first by Argument
// as the complement, so "Cur-T" reads as SUBTRACT while "(1-T)" reads as the texture complemented.
constexpr Word OperatorWords[] = {{"*", D3DTOP_MODULATE}, {"+", D3DTOP_ADD}, {"-", D3DTOP_SUBTRACT}};

// A small reader over one listing.
struct Reader {
    // Cursor into the listing; it moves only past blanks and past text that Take matched.
    const char *at;

    // Only spaces count as blanks; the listings contain no other whitespace.
    void Blanks()
    {
        while (*at == ' ') ++at;
    }
    // Blanks are skipped even when the word then fails to match, so a failed Take can still move
    // the cursor past spaces, but never past other text.
    bool Take(const char *word)
    {
        Blanks();
        const size_t length = std::strlen(word);
        if (std::strncmp(at, word, length) != 0) return false;
        at += length;
        return true;
    }
    // The first of the words that comes next, taken; null for none.
    template <size_t N> const Word *TakeOneOf(const Word (&words)[N])
    {
        // The first word in list order that matches is taken.
        for (const Word &word : words)
            if (Take(word.text)) return &word;
        return nullptr;
    }
    // Reads an optional "(1-" … ")" complement, a name and an optional ".a". For example,
    // "(1-T).a" gives D3DTA_TEXTURE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE.
    uint16_t Argument()
    {
        const bool complement = Take("(1-");
        const Word *name = TakeOneOf(ArgumentWords);
        uint16_t value = name != nullptr ? name->value : 0;
        if (complement) {
            Take(")");
            value |= D3DTA_COMPLEMENT;
        }
        if (Take(".a")) value |= D3DTA_ALPHAREPLICATE;
        return value;
    }
    // One side of a stage: its operation and two arguments.
    void Side(uint16_t &op, uint16_t &arg1, uint16_t &arg2)
    {
        // For example, "bfa(Cur,T)" gives BLENDFACTORALPHA with CURRENT as the first argument and
        // TEXTURE as the second.
        if (const Word *function = TakeOneOf(FunctionWords)) {
            op = function->value;
            arg1 = Argument();
            Take(",");
            arg2 = Argument();
            Take(")");
            return;
        }
        // "^X" writes only the operation and the second argument; the first argument keeps LEAVE
        // from LeftStage and is not sent.
        if (Take("^")) {
            op = D3DTOP_SELECTARG2;
            arg2 = Argument();
            return;
        }
        // "4*" is consumed before the first argument, so "4*T*D" becomes MODULATE4X on TEXTURE and
        // DIFFUSE.
        const bool fourTimes = Take("4*");
        arg1 = Argument();
        if (const Word *binary = TakeOneOf(OperatorWords)) {
            op = fourTimes ? static_cast<uint16_t>(D3DTOP_MODULATE4X) : binary->value;
            arg2 = Argument();
            return;
        }
        // A lone argument selects itself, and its second argument stays LEAVE.
        op = D3DTOP_SELECTARG1;
    }
};

// Reads a listing's stages into the record and returns their count; the
// stage after them is the closing one given. An empty listing has no stages.
uint32_t ReadStages(const char *listing, const D3D9StageRecord &closing, D3D9StageRecord *stages)
{
    // Each listing gets its own reader, starting at the first character.
    Reader reader{listing};
    uint32_t count = 0;
    // An empty listing skips the loop, giving a count of 0 with the closing stage at index 0; the
    // blend graph's kind 1 rows work this way.
    bool more = *listing != '\0';
    while (more) {
        // The record needs room for count + 1 stages, counting the closing one.
        D3D9StageRecord &stage = stages[count++];
        stage = LeftStage();
        // Result 0 sends D3DTA_CURRENT as the result argument in SendStageProgramme, whereas
        // LeftStage's -1 would leave it.
        stage.result = 0;
        reader.Side(stage.colorOp, stage.colorArg1, stage.colorArg2);
        // The colour side comes first, then "/" and the alpha side.
        reader.Take("/");
        reader.Side(stage.alphaOp, stage.alphaArg1, stage.alphaArg2);
        reader.Take("tc");
        reader.Blanks();
        // The coordinate set is a single digit read directly, so "tc1" gives 1.
        stage.texCoordIndex = *reader.at - '0';
        ++reader.at;
        // A ";" after the coordinate set starts another stage; anything else ends the listing.
        more = reader.Take(";");
    }
    // The closing stage sits right after the last read stage, which is why CopyStages copies
    // stageCount + 1 stages.
    stages[count] = closing;
    // Stages past the closing one are left, so a full copy of D3D9_STAGES (as BuildBlendGraph
    // makes) sends nothing for them.
    for (uint32_t s = count + 1; s < D3D9_STAGES; ++s) stages[s] = LeftStage();
    return count;
}

// The parsed programmes, filled once by MakeProgrammes and only read afterwards.
struct ProgrammeStore {
    // Indexed by the row formula shown at the variants field.
    D3D9BuiltInProgramme textured[D3D9_STAGE_PROGRAMME_COUNT];
    // Indexed by blend kind, 0 to D3D9_BLEND_KINDS-1.
    D3D9BuiltInProgramme untextured[D3D9_BLEND_KINDS];
    // The single programme used for blend row 3 when no texture is drawn.
    D3D9BuiltInProgramme inversion;
};

// Parses every listing into the store. The three closing stages differ only in what they do beyond
// disabling the cascade.
void MakeProgrammes(ProgrammeStore &store)
{
    // The table's closing stage only switches the cascade off.
    D3D9StageRecord tableClosing = LeftStage();
    // Only the two operations are set; the arguments, coordinate set and result stay left.
    tableClosing.colorOp = tableClosing.alphaOp = D3DTOP_DISABLE;
    for (const TexturedListing &listing : TexturedListings) {
        // Steps over one code and the space after it, or over the last code onto the terminating
        // zero. For example, "000 010" visits "000" (v[3] is a space, advance 4) and then "010"
        // (v[3] is the zero, advance 3, ending the loop).
        for (const char *v = listing.variants; *v != '\0'; v += v[3] == ' ' ? 4 : 3) {
            // For example, kind 4, blend texture 2, code "110" gives 0 + 3 + 6 + 24 + 192 = 225.
            const int row = (v[2] - '0') + 3 * (v[1] - '0') + 6 * (v[0] - '0') + 12 * listing.blendTexture +
                            48 * listing.kind;
            D3D9BuiltInProgramme &programme = store.textured[row];
            // All codes of one listing get identical stages, parsed once per code.
            programme.stageCount = ReadStages(listing.stages, tableClosing, programme.stages);
        }
    }
    // An untextured programme's closing stage also points every argument at
    // the diffuse colour (kind 6 keeps its coordinate set); the inversion's
    // leaves the arguments alone.
    D3D9StageRecord untexturedClosing = tableClosing;
    // Unlike the table's closing stage, the untextured one also sends coordinate set 0 and the
    // current register as its result.
    untexturedClosing.texCoordIndex = 0;
    untexturedClosing.result = 0;
    // Copied before the arguments are set to diffuse, so the inversion's closing stage keeps them
    // LEAVE, with coordinate set 0 and result 0.
    D3D9StageRecord inversionClosing = untexturedClosing;
    untexturedClosing.colorArg1 = untexturedClosing.colorArg2 = D3DTA_DIFFUSE;
    untexturedClosing.alphaArg1 = untexturedClosing.alphaArg2 = D3DTA_DIFFUSE;
    for (int kind = 0; kind < D3D9_BLEND_KINDS; ++kind) {
        D3D9StageRecord closing = untexturedClosing;
        // Kind 6 sets the coordinate set back to -1, which SendTexCoordIndex treats as left.
        if (kind == 6) closing.texCoordIndex = -1;
        D3D9BuiltInProgramme &programme = store.untextured[kind];
        programme.stageCount = ReadStages(UntexturedListings[kind], closing, programme.stages);
    }
    store.inversion.stageCount = ReadStages(InversionListing, inversionClosing, store.inversion.stages);
}

const ProgrammeStore &Programmes()
{
    // Zero-initialised static storage, filled by the next line.
    static ProgrammeStore store;
    // A function-local static is initialised once, even when called from several threads, so
    // MakeProgrammes runs on the first call only; the comma expression exists just to run it.
    static const bool made = (MakeProgrammes(store), true);
    (void)made;
    return store;
}

} // namespace

// The row comes from BuildFromSettings or BuildBlendGraph; there is no bounds check, so the caller
// must keep it below D3D9_STAGE_PROGRAMME_COUNT.
const D3D9BuiltInProgramme &D3D9StageProgramTable(int row) { return Programmes().textured[row]; }
// The kind is the blend table's column 2, and it must stay below D3D9_BLEND_KINDS.
const D3D9BuiltInProgramme &D3D9UntexturedProgramme(int kind) { return Programmes().untextured[kind]; }
// Used only for blend row 3 without a draw texture.
const D3D9BuiltInProgramme &D3D9InversionProgramme() { return Programmes().inversion; }

} // namespace Quarn
