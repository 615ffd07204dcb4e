"""The built-in shaders of the engine, one description per family.

Every family fixes where its shaders are stored: in one of the two archives
by file name (a name pattern whose {fields} are the family's selector
digits) or in one of the two positional packs (a first index and the
selectors, outermost first, that number the entries after it). Its builder
takes the selectors and returns the shader (neutral.Shader), or None where
that selection has no shader yet: its name is left out of the archive, its
pack entry stays empty (size 0).

The base 2D vertex shader reads the 2D draw projection from vertex
constants c2-c5, transposed (one column a register); the standard 3D
shaders (standard3d.py) say which registers they read.
"""

import itertools

import filters
import standard3d
from neutral import Shader, lerp, mad, saturate, transform

# ---- where shaders are stored ----------------------------------------------


class Family:
    """Shaders sharing one description. `name` (archives) or `first`
    (packs) places each selection; `axes` are (selector, count) pairs,
    outermost first."""

    def __init__(self, axes, build, name=None, first=None):
        self.axes, self.build, self.name, self.first = axes, build, name, first

    def selections(self):
        names = [a for a, _ in self.axes]
        for digits in itertools.product(*(range(n) for _, n in self.axes)):
            yield dict(zip(names, digits))

    def index(self, selection):
        i = 0
        for axis, count in self.axes:
            i = i * count + selection[axis]
        return self.first + i

    def size(self):
        n = 1
        for _, count in self.axes:
            n *= count
        return n


class Blob:
    """One of the four stored blobs: an archive of named files, or a
    positional pack of `entries` entries."""

    def __init__(self, symbol, families, entries=None):
        self.symbol, self.families, self.entries = symbol, families, entries

    @property
    def is_pack(self):
        return self.entries is not None


def none(_selection):
    return None


# ---- shared pieces ---------------------------------------------------------

# ---- base 2D archive -------------------------------------------------------

CLIP_FROM_SCREEN = 2   # vertex c2-c5: the 2D draw projection, transposed
ALPHA = (0.0, 0.0, 0.0, 1.0)
WHITE = (1.0, 1.0, 1.0, 1.0)


def base_vertex(_selection):
    """2D drawing with a 2D transformation matrix: the vertex's (x, y, z, 1)
    through the draw projection; colours and both texture coordinates as
    they come."""
    s = Shader("vertex", 2)
    position = s.input("position")
    s.output("position", 0, transform(mad(position, (1.0, 1.0, 1.0, 0.0), ALPHA), CLIP_FROM_SCREEN))
    s.output("color", 0, s.input("color", 0))
    s.output("texcoord", 0, s.input("texcoord", 0, 2))
    s.output("texcoord", 1, s.input("texcoord", 1, 2))
    return s


def blend_kind(kind, c):
    """A 2D blend kind (column 2 of the blend-mode table) on the colour c,
    as the fixed stages compute it: 0 c; 1 c * a + (1 - a); 2 1 - c;
    3 saturate(4c); 4 c * a; 5 (1 - c) * a; 6 saturate(4c) * a. The colour
    channels change, alpha stays c's."""
    a = c.w
    rgb = [c, lerp(WHITE, c, a), 1.0 - c, saturate(c * 4.0), c * a, (1.0 - c) * a, saturate(c * 4.0) * a][kind]
    return rgb if kind == 0 else lerp(rgb, c, ALPHA)


def untextured_base(selection):
    """Untextured 2D drawing: the blend kind on the vertex colour."""
    s = Shader("pixel", 2)
    s.output("color", 0, blend_kind(selection["type"], s.input("color", 0)))
    return s


def textured_kind(kind, texel, diffuse, c):
    """A blend kind on a textured draw, as the fixed stages compute it from
    the texel, the vertex colour and their product c: the kind on c, except
    that the inverting kinds (2, 5) invert the texel before the vertex
    colour is applied, and the premultiplied kinds (4-6) multiply by the
    vertex alpha alone (a premultiplied texture carries its own alpha in
    its colour). A texel of None is white."""
    if kind not in (2, 4, 5, 6):
        return blend_kind(kind, c)
    inverted = diffuse * 0.0 if texel is None else (1.0 - texel) * diffuse
    a = diffuse.w
    rgb = {2: inverted, 4: c * a, 5: inverted * a, 6: saturate(c * 4.0) * a}[kind]
    return lerp(rgb, c, ALPHA)


def textured_base(selection):
    """Textured 2D drawing: the blend kind on texture and vertex colour.
    igcolor takes the texture's colour as white, igtalpha its alpha as 1.
    With a blend texture (blend 1-3) its alpha weighs the drawn alpha."""
    s = Shader("pixel", 2)
    diffuse = s.input("color", 0)
    ignore_colour, ignore_alpha = selection["igcolor"], selection["igtalpha"]
    texel = None
    if ignore_colour and ignore_alpha:
        colour = diffuse
    else:
        texel = s.sample(0, s.input("texcoord", 0, 2))
        if ignore_colour:
            texel = lerp(WHITE, texel, ALPHA)
        elif ignore_alpha:
            texel = lerp(texel, WHITE, ALPHA)
        colour = texel * diffuse
    if selection["blend"] != 0:
        weight = s.sample(1, s.input("texcoord", 1, 2)).w
        colour = lerp(colour, colour * weight, ALPHA)
    s.output("color", 0, textured_kind(selection["type"], texel, diffuse, colour))
    return s


def mask_blend(channel=None, reverse=False, start=lambda: Shader("pixel", 2)):
    """The mask pass: the work surface's colour (sampler 0) where the mask
    lets it through. Its alpha is one minus the mask graph's channel
    (sampler 1; alpha for the plain shader), the channel itself reversed.
    `start` gives the empty pixel shader of the back end."""

    def build(selection):
        s = start()
        screen = s.sample(0, s.input("texcoord", 0, 2))
        mask = s.sample(1, s.input("texcoord", 1, 2))
        ch = "w" if channel is None else "wxyz"[selection["ch"]]
        weight = getattr(mask, ch)
        s.output("color", 0, lerp(screen, weight if reverse else 1.0 - weight, ALPHA))
        return s

    return build


BASE_2D = Blob("D3D9ShaderBase2DArchiveText", [
    Family([], base_vertex, name="Base2DVertexShader.vso"),
    Family([("type", 7), ("ach", 2)], untextured_base, name="ps_nonetex_type{type}_ach{ach}.pso"),
    Family([("blend", 4), ("type", 7), ("igcolor", 2), ("igtalpha", 2), ("ach", 2)], textured_base,
           name="ps_blend{blend}_type{type}_igcolor{igcolor}_igtalpha{igtalpha}_ach{ach}.pso"),
    Family([], mask_blend(), name="ps_mask_blend.pso"),
    Family([("ch", 4)], mask_blend(channel=True), name="ps_mask_blend_use_grhandle_ch{ch}.pso"),
    Family([("ch", 4)], mask_blend(channel=True, reverse=True), name="ps_mask_blend_use_grhandle_ch{ch}_reverse.pso"),
])

# Selector digits that stand in file names as words: the mask shaders'
# channel letter, the filters' premultiplied-alpha suffix and kinds, the
# basic blends' formula names.
FIELD_WORDS = {
    "ch": "argb",
    "pma": ("", "_PMA"),
    "fill": ("", "Fill"),
    "greater": ("Less", "Greater"),
    "reverse": ("", "Rev"),
    "formula": [name or "" for name in filters.BLEND_NAMES],
    "grey": "RGB",
    "uv": "21",
    "rra": ("", "_RRA"),
    "alpha": "RGBA",
}

# ---- filter archive and channel-mix pack -----------------------------------

FILTERS = Blob("D3D9ShaderFilterArchiveText", [
    Family([("fill", 2), ("greater", 2), ("pma", 2)], filters.bright_clip, name="BrightClip{fill}{greater}{pma}.pso"),
    Family([("pma", 2)], filters.brightness_scale, name="BrightnessScale{pma}.pso"),
    Family([], filters.mono, name="Mono.pso"),
    Family([("pma", 2)], filters.level, name="Level{pma}.pso"),
    Family([("reverse", 2), ("pma", 2)], filters.gradient_map, name="GradientMap{reverse}{pma}.pso"),
    Family([], filters.down_scale(1), name="DownScaleX2.pso"),
    Family([], filters.down_scale(4), name="DownScaleX4.pso"),
    Family([], filters.down_scale(16), name="DownScaleX8.pso"),
    Family([], filters.gauss(4), name="Gauss_08Pixel_PS.pso"),
    Family([], filters.gauss(8), name="Gauss_16Pixel_PS.pso"),
    Family([], filters.gauss(16), name="Gauss_32Pixel_PS.pso"),
    Family([("pma", 2)], filters.hsb_pass("brighten"), name="Hsb_RGB_TO_HSB{pma}.pso"),
    Family([("pma", 2)], filters.hsb_pass("rebuild"), name="Hsb_HSB_TO_RGB{pma}.pso"),
    Family([("pma", 2)], filters.hsb_pass("lock"), name="Hsb_HSB_HLOCK{pma}.pso"),
    Family([("pma", 2)], filters.invert, name="Invert{pma}.pso"),
    Family([("pma", 2)], filters.two_colour, name="TwoColor{pma}.pso"),
    Family([], filters.premultiplied_alpha, name="PremultipliedAlpha.pso"),
    Family([], filters.interpolated_alpha, name="InterpolatedAlpha.pso"),
    Family([("formula", len(filters.BLEND_NAMES)), ("pma", 2)], filters.basic_blend, name="BasBF_{formula}{pma}.pso"),
    Family([("uv", 2), ("rra", 2)], filters.yuv_to_rgb(filters.FULL_RANGE), name="Y2uv{uv}ToRgb{rra}.pso"),
    Family([("rra", 2)], filters.yuv_to_rgb(filters.LIMITED_RANGE), name="Y2uv1ToRgbLimited{rra}.pso"),
    Family([], filters.bicubic, name="Bicubic.pso"),
    Family([], filters.lanczos3, name="Lanczos3.pso"),
    Family([("pma", 2)], filters.channel_mix_base, name="RGBAMix_Base{pma}.pso"),
    Family([("alpha", 4), ("pma", 2)], filters.channel_mix_named, name="RGBAMix_SRSGSBB{alpha}{pma}.pso"),
    Family([("grey", 3), ("alpha", 4), ("pma", 2)], filters.channel_mix_named,
           name="RGBAMix_S{grey}S{grey}S{grey}B{alpha}{pma}.pso"),
])
# Entry pma + 2 * (a + 4 * (b + 4 * (g + 4 * r))).
CHANNEL_MIX = Blob("D3D9ShaderChannelMixPackText", [
    Family([("r", 4), ("g", 4), ("b", 4), ("a", 4), ("pma", 2)], filters.channel_mix, first=0),
], entries=512)

# ---- standard 3D pack -------------------------------------------------------

STANDARD_3D = Blob("D3D9ShaderStandard3DPackText", [
    Family([("shadow", 2), ("fog", 4)], standard3d.per_pixel_vertex, first=0),
    Family([("shadow", 2), ("lights", 84), ("specular", 2), ("blend", 7)], standard3d.per_pixel_pixel, first=8),
    Family([("entry", 6)], standard3d.plain_vertex, first=2360),
    Family([("model3", 2), ("shadow", 2), ("fog", 4), ("lights", 20), ("specular", 2)], standard3d.per_vertex_vertex,
           first=2366),
    Family([("entry", 8)], standard3d.plain_pixel, first=3006),
    Family([("model3", 2), ("shadow", 2), ("kinds", 10), ("specular", 2), ("blend", 7)], standard3d.per_vertex_pixel,
           first=3014),
], entries=3574)

BLOBS = [BASE_2D, FILTERS, CHANNEL_MIX, STANDARD_3D]


def file_name(family, selection):
    fields = {axis: FIELD_WORDS[axis][digit] if axis in FIELD_WORDS else digit for axis, digit in selection.items()}
    return family.name.format(**fields)
