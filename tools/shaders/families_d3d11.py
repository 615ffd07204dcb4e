"""The Direct3D 11 back end's built-in shaders, described in the words of
neutral.py and stored like the Direct3D 9 ones (families.py: a family
places its selections in a positional pack or names them in an archive).
The colour rules of the 2D blend kinds and the mask pass are the Direct3D 9
descriptions themselves; what differs is where the inputs come from.

Constant buffers the descriptions read (float4 registers):
- buffer 1, vertex stage: r0-r3 the 2D screen matrix, r4-r7 projection,
  r8-r10 view, r11-r13 world (each transposed, one column a register);
- buffer 1, pixel stage (the 2D drawing parameters): r0 the blend-graph
  parameters, r1.y alpha-test reference / 255, r2.x the comparison
  function's bits (r3, ignore-graph-colour and solid, is not read: the
  entry index carries both).
Textures: t0 the graph, t1 the blend graph (read with the second texture
coordinate pair), t8-t10 the shadow maps.

Base pack (258 entries): 7 vertex shaders, one per standard input layout
0-6, whose declared inputs are that layout's elements; 14 untextured 2D
pixel shaders, entry alphaTest + 2 kind; 224 textured ones in four tables
of 56 (single texture, blend graph of type 0, 1, 2), entry
((ignoreColour + 2 kind) 2 + solid) 2 + alphaTest; the mask shaders (plain,
reversed: the mask screen's bytes; four channels, four reversed channels:
a mask graph's); the two transfer vertex
shaders and the transfer pixel shader. Alpha test 0 compares "greater"
against the reference (the test off is a reference of -1), 1 by the stored
function.

Standard 3D pack (2,822 entries): the eight groups of standard3d.py's
Direct3D 11 descriptions, placed below.
"""

import families
import filters
import standard3d
from families import ALPHA, WHITE, Blob, Family, blend_kind, mask_blend, textured_kind
from neutral import Shader, join, lerp, saturate, transform

VERTEX_PARAMETERS = PIXEL_PARAMETERS = 1
SCREEN, PROJECTION, VIEW, WORLD = 0, 4, 8, 11
BLEND_PARAMETERS, ALPHA_REFERENCE, ALPHA_FUNCTION, IGNORE_AND_SOLID = 0, 1, 2, 3

# The record between the stages: every base shader declares all of it, so
# any base vertex shader links with any base pixel shader.
BASE_INTERFACE = [("position", 0, 4), ("color", 0, 4), ("color", 1, 4), ("texcoord", 0, 2), ("texcoord", 1, 2)]
FILTER_8UV_INTERFACE = [("position", 0, 4)] + [("texcoord", n, 2) for n in range(8)]

# The standard input layouts 0-6, element by element (meaning, index, width).
P4, P3 = ("position", 0, 4), ("position", 0, 3)
C0, C1, T0, T1 = ("color", 0, 4), ("color", 1, 4), ("texcoord", 0, 2), ("texcoord", 1, 2)
LAYOUTS = [
    [P4, C0],
    [P4, C0, T0],
    [P4, C0, C1, T0, T1],
    [P3, C0],
    [P3, C0, T0],
    [P3, ("normal", 0, 3), C0, C1, T0, T1],
    [P3, ("position", 1, 4), ("normal", 0, 3), ("tangent", 0, 3), ("binormal", 0, 3), C0, C1, T0, T1],
]


def pixel_shader():
    s = Shader("pixel", 3)
    s.declare(interface=BASE_INTERFACE)
    return s


def standard_vertex(selection):
    """Layouts 0-2 are 2D vertices: (x, y, z, 1) through the screen matrix,
    with no half-pixel offset. Layouts 3-6 are 3D: world, view, projection.
    Colours and texture coordinates pass as they come."""
    layout = LAYOUTS[selection["layout"]]
    s = Shader("vertex", 3)
    s.declare(signature=layout, interface=BASE_INTERFACE)
    position = s.input("position", 0, layout[0][2])
    if position.width == 4:
        clip = transform(join(position.xyz, 1.0), SCREEN, 4, VERTEX_PARAMETERS)
    else:
        world = transform(join(position, 1.0), WORLD, 3, VERTEX_PARAMETERS)
        view = transform(join(world, 1.0), VIEW, 3, VERTEX_PARAMETERS)
        clip = transform(join(view, 1.0), PROJECTION, 4, VERTEX_PARAMETERS)
    s.output("position", 0, clip)
    for meaning, index, width in layout:
        if meaning in ("color", "texcoord"):
            s.output(meaning, index, s.input(meaning, index, width))
    return s


def alpha_tested(s, colour, test):
    """Test 0: "greater" against the reference; test 1: by the stored function."""
    reference = s.constant(ALPHA_REFERENCE, buffer=PIXEL_PARAMETERS).y
    function = s.constant(ALPHA_FUNCTION, buffer=PIXEL_PARAMETERS).x if test else None
    s.discard_unless(colour.w, reference, function)
    s.output("color", 0, colour)
    return s


def untextured_2d(selection):
    s = pixel_shader()
    return alpha_tested(s, blend_kind(selection["kind"], s.input("color", 0)), selection["test"])


def textured_2d(selection):
    """The graph's texel (white where its colour is ignored, opaque when
    solid) times the vertex colour; a blend graph mixes in first: type 0
    fades from the blend graph to the graph by parameter w, type 1 wipes
    along the blend graph's alpha (alpha times saturate(blend alpha z + w)),
    type 2 takes the blend graph's alpha as a mask. The blend kind then
    shades the result as the Direct3D 9 stages do (the premultiplied kinds
    weigh by the vertex alpha alone)."""
    s = pixel_shader()
    texel = s.sample(0, s.input("texcoord", 0, 2))
    if selection["igc"]:
        texel = lerp(WHITE, texel, ALPHA)
    if selection["solid"]:
        texel = lerp(texel, WHITE, ALPHA)
    table = selection["table"]
    parameters = s.constant(BLEND_PARAMETERS, buffer=PIXEL_PARAMETERS)
    if table == 1:
        texel = lerp(s.sample(1, s.input("texcoord", 1, 2)), texel, parameters.w)
    diffuse = s.input("color", 0)
    colour = texel * diffuse
    if table == 2:
        weight = saturate(s.sample(1, s.input("texcoord", 1, 2)).w * parameters.z + parameters.w)
        colour = lerp(colour, colour * weight, ALPHA)
    elif table == 3:
        colour = lerp(colour, colour * s.sample(1, s.input("texcoord", 1, 2)).w, ALPHA)
    return alpha_tested(s, textured_kind(selection["kind"], texel, diffuse, colour), selection["test"])


def transfer_vertex(selection):
    """Transfer vertices are in clip space already."""
    eight = selection["coordinates"] == 1
    pairs = 8 if eight else 2
    s = Shader("vertex", 3)
    s.declare(signature=[("position", 0, 2)] + [("texcoord", n, 2) for n in range(pairs)],
              interface=FILTER_8UV_INTERFACE if eight else BASE_INTERFACE)
    s.output("position", 0, join(s.input("position", 0, 2), (0.0, 1.0)))
    if not eight:
        s.output("color", 0, WHITE)
    for n in range(pairs):
        s.output("texcoord", n, s.input("texcoord", n, 2))
    return s


def mask_test(reverse=False):
    """The mask pass over the mask screen's own bytes (the one channel of
    sampler 1): the work surface's colour (sampler 0) where the byte is 0,
    or where it is not when reversed; every other pixel is dropped, so any
    byte but 0 counts whole, as in the software renderer's put-back. Drawn
    without blending. (Direct3D 9 keeps the bytes in an alpha channel and
    tests them with its alpha test.)"""

    def build(_selection):
        s = pixel_shader()
        screen = s.sample(0, s.input("texcoord", 0, 2))
        byte = s.sample(1, s.input("texcoord", 1, 2)).x
        s.discard_below_zero(byte - 0.5 / 255.0 if reverse else -byte)
        s.output("color", 0, screen)
        return s

    return build


def transfer_pixel(_selection):
    s = pixel_shader()
    s.output("color", 0, s.sample(0, s.input("texcoord", 0, 2)))
    return s


# ---- filter archive and blend-mix pack ----------------------------------------
#
# The filters' and blends' descriptions are Direct3D 9's (filters.py), drawn
# here with their parameters in the filter constant buffer (pixel slot 3)
# and read through the transfer's stage interface: the eight-pair one for
# the resamplings, whose vertices carry their taps.

FILTER_PARAMETERS = 3
EIGHT_PAIR_FILTERS = ("Bicubic.pso", "Lanczos3.pso")
# Direct3D 11 draws the HSB filter in one pass: the two-pass files are
# Direct3D 9's alone, the one-pass file this back end's.
D3D9_ONLY_FILTERS = ("Hsb_RGB_TO_HSB{pma}.pso", "Hsb_HSB_TO_RGB{pma}.pso")


def on_d3d11(build, interface=BASE_INTERFACE):
    """The builder of a filter description for this back end."""
    target = {"buffer": FILTER_PARAMETERS, "interface": interface}
    return lambda selection: build(dict(selection, target=target))


def filter_family(family):
    interface = FILTER_8UV_INTERFACE if family.name in EIGHT_PAIR_FILTERS else BASE_INTERFACE
    return Family(family.axes, on_d3d11(family.build, interface), name=family.name, first=family.first)


BASE_PACK = Blob("D3D11ShaderBasePackText", [
    Family([("layout", 7)], standard_vertex, first=0),
    Family([("kind", 7), ("test", 2)], untextured_2d, first=7),
    Family([("table", 4), ("kind", 7), ("igc", 2), ("solid", 2), ("test", 2)], textured_2d, first=21),
    Family([], mask_test(), first=245),
    Family([], mask_test(reverse=True), first=246),
    Family([("ch", 4)], mask_blend(channel=True, start=pixel_shader), first=247),
    Family([("ch", 4)], mask_blend(channel=True, reverse=True, start=pixel_shader), first=251),
    Family([("coordinates", 2)], transfer_vertex, first=255),
    Family([], transfer_pixel, first=257),
], entries=258)

# Entry r x 128 + g x 32 + b x 8 + a x 2 + pma, as Direct3D 9's channel-mix pack.
BLEND_MIX_PACK = Blob("D3D11ShaderBlendMixPackText",
                      [filter_family(family) for family in families.CHANNEL_MIX.families], entries=512)
FILTERS = Blob("D3D11ShaderFilterArchiveText",
               [filter_family(family) for family in families.FILTERS.families if family.name not in D3D9_ONLY_FILTERS]
               + [filter_family(Family([("pma", 2)], filters.hsb_pass("single"), name="Hsb_HSB_BASE{pma}.pso"))])
# The standard 3D pack (standard3d.py): per-pixel lighting, vertex s + 4f
# and pixel b + 2 (v + 7 (c6 + 84 f)); drawing into a shadow map (two
# vertex shaders, the first used; pixel b); unlit, vertex s and pixel
# b + 2 v; per-vertex lighting, vertex c3 + 20 (s + 4 f) and pixel
# b + 2 (v + 7 (k + 10 f)): s shadow maps in use, f fog on, v the blend
# kind, b the alpha-test variant, c6, c3 and k the light combinations.
NORMAL_3D_PACK = Blob("D3D11ShaderNormal3DPackText", [
    Family([("fog", 2), ("shadow", 4)], standard3d.d11_per_pixel_vertex, first=0),
    Family([("fog", 2), ("lights", 84), ("blend", 7), ("test", 2)], standard3d.d11_per_pixel_pixel, first=8),
    Family([("entry", 2)], standard3d.d11_shadow_map_vertex, first=2360),
    Family([("shadow", 4)], standard3d.d11_unlit_vertex, first=2362),
    Family([("fog", 2), ("shadow", 4), ("lights", 20)], standard3d.d11_per_vertex_vertex, first=2366),
    Family([("test", 2)], standard3d.d11_shadow_map_pixel, first=2526),
    Family([("blend", 7), ("test", 2)], standard3d.d11_unlit_pixel, first=2528),
    Family([("fog", 2), ("kinds", 10), ("blend", 7), ("test", 2)], standard3d.d11_per_vertex_pixel, first=2542),
], entries=2822)

BLOBS = [BASE_PACK, BLEND_MIX_PACK, FILTERS, NORMAL_3D_PACK]
