"""The graph filters' and blends' pixel shaders, one description per filter.

Every filter pass draws one quad: sampler 0 and texture coordinate 0 read
the source, sampler 1 and coordinate 1 the second graph (the blend graph,
the level filter's gamma curve, the gradient). The pass writes the filter's
parameters into the pixel float registers from c0 (their layout is the back
end's, one table per filter); each description below names the registers it
reads. Colours are 0-1 floats; a premultiplied-alpha variant (pma) reads
its colours back to straight colour first and stores them premultiplied
again with the alpha it writes, as the software filters do with their
tables. The Direct3D 11 back end draws the same descriptions with its
registers in the filter constant buffer (float4 r0 onwards); where its
layout differs from Direct3D 9's, the description says both (d3d11()).
"""

from neutral import Shader, dot3, dot4, fraction, lerp, mad, maximum, minimum, power, reciprocal, saturate, select_ge

ALPHA = (0.0, 0.0, 0.0, 1.0)
# A straight colour is taken from premultiplied colour at alpha above this.
SMALLEST_ALPHA = 1.0 / 512.0
# 0.5 in 8-bit steps: a channel of 128 or more is in the upper half.
HALF = 127.5 / 255.0


def d3d11(selection):
    """Whether the description is drawn by the Direct3D 11 back end."""
    return selection.get("target") is not None


def packed_pair(s, k, first=0):
    """The k-th (u, v) pair of a Direct3D 11 layout that packs two pairs to
    a register from r`first`: floats 2k and 2k + 1 after it."""
    return getattr(s.constant(first + k // 2), "xy" if k % 2 == 0 else "zw")


def source(s):
    return s.sample(0, s.input("texcoord", 0, 2))


def second(s):
    return s.sample(1, s.input("texcoord", 1, 2))


def straight(texel, pma):
    """The texel's colour as straight colour (its alpha component is not
    meaningful for premultiplied texels)."""
    if not pma:
        return texel
    return saturate(texel * reciprocal(maximum(texel.w, SMALLEST_ALPHA)))


def stored(colour, alpha, pma):
    """A straight colour with the alpha written, premultiplied when pma."""
    return lerp(colour * alpha if pma else colour, alpha, ALPHA)


def pixel(build, model=2):
    """A builder of one pixel shader: build(s, selection) gives the colour.
    A selection with a "target" (the Direct3D 11 back end's, made by
    families_d3d11.py) reads its registers from that target's constant
    buffer and declares its stage interface; without one the registers are
    Direct3D 9's pixel constants."""

    def make(selection):
        s = Shader("pixel", model)
        target = selection.get("target")
        if target is not None:
            s.default_buffer = target["buffer"]
            s.declare(interface=target["interface"])
        colour = build(s, selection)
        if colour is None:
            return None
        s.output("color", 0, colour)
        return s

    return make


# ---- colour filters --------------------------------------------------------


@pixel
def mono(s, _selection):
    """c0 the luma weights, c1 each channel's chroma share."""
    t = source(s)
    return stored(saturate(dot3(t, s.constant(0)) + s.constant(1)), t.w, False)


@pixel
def invert(s, selection):
    pma = selection["pma"]
    t = source(s)
    return stored(1.0 - straight(t, pma), t.w, pma)


@pixel
def premultiplied_alpha(s, _selection):
    t = source(s)
    return stored(t, t.w, True)


@pixel
def interpolated_alpha(s, _selection):
    """Colour divided by alpha, held to 1; nothing where alpha is 0."""
    t = source(s)
    return stored(select_ge(-t.w, 0.0, straight(t, True)), t.w, False)


@pixel
def two_colour(s, selection):
    """c0 the luma weights and the threshold (0-1) in w; c1 the colour below
    the threshold, c2 the one at or above it, both straight."""
    pma = selection["pma"]
    t = source(s)
    weights = s.constant(0)
    colour = select_ge(dot3(straight(t, pma), weights) - weights.w, s.constant(2), s.constant(1))
    return stored(colour, colour.w, pma)


@pixel
def bright_clip(s, selection):
    """c0 the threshold (0-1) in every component, c1 the luma weights, c2 the
    fill colour (straight). A pixel beyond the threshold (above it for
    greater, below for less) takes the fill colour, or keeps what the
    target holds without fill; any other keeps the source's pixel."""
    pma = selection["pma"]
    t = source(s)
    luma = dot3(straight(t, pma), s.constant(1))
    threshold = s.constant(0).x
    # Below zero where the pixel is clipped.
    kept = threshold - luma if selection["greater"] else luma - threshold
    if not selection["fill"]:
        s.discard_below_zero(kept)
        return t
    fill = s.constant(2)
    return select_ge(kept, t, stored(fill, fill.w, pma))


# The lightness at or below which a colour is rebuilt towards black.
HALF_LIGHT = 128.5 / 255.0


@pixel
def brightness_scale(s, selection):
    """c0 = (lowest lightness / 255, 255 / the lightness range, 0, 0). The
    pixel's lightness is moved from the range onto the whole scale, hue and
    saturation kept: the colour is taken apart into its pure colour (each
    channel's place between the smallest and the largest), saturation and
    lightness, and rebuilt."""
    pma = selection["pma"]
    t = source(s)
    c = straight(t, pma)
    k = s.constant(0)
    high = maximum(maximum(c.x, c.y), c.z)
    low = minimum(minimum(c.x, c.y), c.z)
    spread = high - low
    # Lightness is whole steps of 255, as the software filters keep it.
    lightness = whole((high + low) * 127.5) * (1.0 / 255.0)
    spread_range = select_ge(lightness - HALF_LIGHT, 2.0 - high - low, high + low)
    saturation = saturate(spread * reciprocal(maximum(spread_range, SMALLEST_ALPHA)))
    pure = (c - low) * reciprocal(maximum(spread, SMALLEST_ALPHA))
    scaled = whole(saturate((lightness - k.x) * k.y) * 255.0) * (1.0 / 255.0)
    return stored(rebuilt(pure, saturation, scaled), t.w, pma)


def rebuilt(pure, saturation, lightness, floored=False):
    """A colour from its pure colour, saturation and whole-step lightness.
    The software model's grey is 128 and its halving a shift by 8 bits: the
    same constants here keep the two within a step or two; floored takes
    the tone and the result in whole steps as well."""
    tone = lerp(pure, 128.0 / 255.0, 1.0 - saturation)
    if floored:
        tone = steps(tone)
    darker = lightness * tone * (510.0 / 256.0)
    lighter = tone + (1.0 - tone) * (lightness * 2.0 - 256.0 / 255.0) * (255.0 / 256.0)
    colour = select_ge(lightness - HALF_LIGHT, lighter, darker)
    return steps(colour) if floored else colour


def whole(x):
    """The greatest whole number not above x."""
    return x - fraction(x)


def row_texel(s, sampler, u):
    """The texel of a one-row table at u (a scalar), row 0."""
    return s.sample(sampler, mad(u, (1.0, 0.0), (0.0, 0.0)))


def from_channels(r, g, b):
    """A colour of three scalars, alpha 0."""
    return mad(r, (1.0, 0.0, 0.0, 0.0), mad(g, (0.0, 1.0, 0.0, 0.0), mad(b, (0.0, 0.0, 1.0, 0.0), 0.0)))


@pixel
def level(s, selection):
    """c0 = (input minimum, 1 / input range, output minimum, output maximum),
    all 0-1. Each channel's place in the input range picks, by its 256th
    (floored), an entry of the gamma curve (sampler 1, 256 x 1, grey; sampled
    at texel centres, so bilinear sampling reads the entry itself), which is
    laid over the output range."""
    pma = selection["pma"]
    t = source(s)
    c = s.constant(0)
    place = saturate((straight(t, pma) - c.x) * c.y)
    index = minimum(whole(place * 256.0), 255.0)
    u = (index + 0.5) * (1.0 / 256.0)
    curve = [row_texel(s, 1, getattr(u, ch)).x for ch in "xyz"]
    colour = c.z + (c.w - c.z) * from_channels(curve[0], curve[1], curve[2])
    return stored(colour, t.w, pma)


@pixel
def gradient_map(s, selection):
    """c0 the luma weights. The luma's step (0-254, floored) picks a column
    of the gradient graph's first row (sampler 1) by its 256th, from the
    right when reversed; the column's colour and alpha replace the pixel's."""
    pma = selection["pma"]
    t = source(s)
    step = whole(dot3(straight(t, pma), s.constant(0)) * 255.0)
    if selection["reverse"]:
        step = 255.0 - step
    # A little past the column's left edge, so the floor lands on it.
    entry = row_texel(s, 1, (step + 1.0 / 64.0) * (1.0 / 256.0))
    return stored(entry, entry.w, pma)


def down_scale(taps):
    """The average of a block of the source: one bilinear tap between four
    texels at each offset (in texture units) from the block's centre:
    Direct3D 9 one to a register (c0 onwards, xy), Direct3D 11 two to a
    register (r0 onwards, xy then zw)."""

    @pixel
    def build(s, selection):
        base = s.input("texcoord", 0, 2)
        total = None
        for k in range(taps):
            offset = packed_pair(s, k) if d3d11(selection) else s.constant(k).xy
            texel = s.sample(0, base + offset)
            total = texel if total is None else total + texel
        return total * (1.0 / taps) if taps > 1 else total

    return build


# ---- basic blends ----------------------------------------------------------


def light_upper_half(s, b):
    return saturate(2.0 * (b + s - b * s) - 1.0)


# The colour each channel moves towards: s the source's channel, b the
# blend graph's, both straight; None where the formula has no shader.
BLEND_TARGETS = {
    0: lambda s, b: b,                                   # normal
    2: lambda s, b: s * b,                               # multiply
    3: lambda s, b: maximum(s - b, 0.0),                 # source minus blend, not the absolute difference
    4: lambda s, b: saturate(s + b),                     # add
    5: lambda s, b: 1.0 - (1.0 - b) * (1.0 - s),         # screen
    6: lambda s, b: select_ge(s - HALF, light_upper_half(s, b), 2.0 * s * b),   # overlay
    7: lambda s, b: select_ge(b - 1.0, 1.0, saturate(s * (256.0 / 255.0) * reciprocal(maximum(1.0 - b, SMALLEST_ALPHA)))),  # dodge
    8: lambda s, b: saturate(1.0 + (s - 1.0) * 256.0 * reciprocal(b * 255.0 + 1.0)),   # burn
    9: lambda s, b: minimum(s, b),                       # darken
    10: lambda s, b: maximum(s, b),                      # lighten
    11: lambda s, b: power(s, select_ge(b - HALF, 0.5 * reciprocal(maximum(b, SMALLEST_ALPHA)), 2.0 * (1.0 - b))),  # soft light
    12: lambda s, b: select_ge(b - HALF, light_upper_half(s, b), 2.0 * s * b),  # hard light
    13: lambda s, b: saturate(s + b - 2.0 * s * b),      # exclusion
}
NORMAL_ALPHA_CH, ADD_ALPHA_CH, MULTIPLE_A_ONLY = 14, 15, 16


@pixel
def basic_blend(sh, selection):
    """c0 the blend ratio in every component. The formulas 0-13 move the
    source's colour towards their target by ratio times the blend graph's
    alpha and keep the source's alpha; the alpha-channel forms combine both
    alphas; multiply-alpha-only changes alpha alone."""
    formula, pma = selection["formula"], selection["pma"]
    t, u = source(sh), second(sh)
    s, b = straight(t, pma), straight(u, pma)
    ratio = sh.constant(0).x
    if formula in BLEND_TARGETS:
        return stored(lerp(s, BLEND_TARGETS[formula](s, b), ratio * u.w), t.w, pma)
    if formula in (NORMAL_ALPHA_CH, ADD_ALPHA_CH):
        v = ratio * u.w
        combined = t.w * (1.0 - v) + v
        if formula == NORMAL_ALPHA_CH:
            colour = (s * (t.w * (1.0 - v)) + b * v) * reciprocal(maximum(combined, SMALLEST_ALPHA))
        else:
            colour = saturate((s * t.w + b * v) * reciprocal(maximum(combined, SMALLEST_ALPHA)))
        # Nothing where the combined alpha is 0.
        return select_ge(-combined, 0.0, stored(colour, combined, pma))
    if formula == MULTIPLE_A_ONLY:
        return stored(s, t.w * lerp(1.0, u.w, ratio), pma)
    return None


# The blend types' file names, type 1 (and so 18) having none.
BLEND_NAMES = ["Normal", None, "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn", "Darken",
               "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh", "Multiple_AOnly"]


# ---- blurs -----------------------------------------------------------------


def gauss(weights):
    """One direction of the Gaussian blur, weights (4, 8 or 16) taps a side:
    Direct3D 9's c1-c4 hold the weights, four to a register, c5 onwards each
    tap's offset in texture units (xy; along x in the first pass, along y in
    the second); Direct3D 11's r0-r3 the weights and r4 onwards the offsets,
    two to a register.
    Tap k > 0 sits between the k-th pair of neighbours (2k - 1 and 2k
    texels away), where one bilinear read averages the pair; the centre
    weighs the pixel itself."""

    @pixel
    def build(s, selection):
        base = s.input("texcoord", 0, 2)
        # Direct3D 9 keeps the texture size in c0; Direct3D 11 has no use for it.
        weights_at, offsets_at = (0, 4) if d3d11(selection) else (1, 5)
        total = source(s) * s.constant(weights_at).x
        for k in range(1, weights):
            weight = getattr(s.constant(weights_at + k // 4), "xyzw"[k % 4])
            if d3d11(selection):
                offset = packed_pair(s, k, offsets_at)
            else:
                offset = s.constant(offsets_at + k).xy
            pair = s.sample(0, base + offset) + s.sample(0, base - offset)
            # Each tap added in turn keeps few texels live at once.
            total = total + pair * weight
        return total

    return build


# ---- hue, saturation and brightness ----------------------------------------


def brightened(c, amount):
    """Each channel moved towards white by amount (0-1), or towards black
    below 0, in whole steps of 255 before and after as the software model
    takes them."""
    c = steps(c)
    return steps(select_ge(amount, lerp(c, 1.0, minimum(amount, 1.0)), c * (1.0 + maximum(amount, -1.0))))


def steps(c):
    """c floored to whole steps of 255 (a little above a step counts as it)."""
    return whole(c * 255.0 + 1.0 / 64.0) * (1.0 / 255.0)


def absolute(x):
    return maximum(x, -x)


def hsb(c, k, hue_lock):
    """The colour c (straight) with its hue turned by k.x sextants (or set to
    k.x with the hue lock), its saturation scaled by 1 + k.y (k.y already
    five times a raise), kept in lightness. Hue runs 0-6 over the colour
    circle from red, the largest channel deciding the sextant."""
    high = maximum(maximum(c.x, c.y), c.z)
    low = minimum(minimum(c.x, c.y), c.z)
    spread = high - low
    lightness = whole((high + low) * 127.5) * (1.0 / 255.0)
    spread_range = select_ge(lightness - HALF_LIGHT, 2.0 - high - low, high + low)
    # Saturation, distances and hue in 256ths, floored as the software
    # model keeps them.
    saturation = sixteenths(saturate(spread * reciprocal(maximum(spread_range, SMALLEST_ALPHA))))
    if hue_lock:
        hue = k.x
    else:
        # Each channel's distance from the largest, a sextant per full spread.
        t = sixteenths((high - c) * reciprocal(maximum(spread, SMALLEST_ALPHA)))
        hue = select_ge(c.x - high, t.z - t.y, select_ge(c.y - high, t.x - t.z + 2.0, t.y - t.x + 4.0)) + k.x
    hue = sixteenths(fraction(hue * (1.0 / 6.0)) * 6.0)
    distance = absolute(hue - (3.0, 2.0, 4.0, 0.0))
    ramp = saturate(mad(distance, (1.0, -1.0, -1.0, 0.0), (-1.0, 2.0, 2.0, 0.0)))
    # The software's sextant runs 0-255 by 256ths of it: a rising channel
    # reaches 255 a step early, a falling one starts a step lower.
    falling = select_ge(hue - (3.0, 2.0, 4.0, 0.0), (0.0, 1.0, 1.0, 0.0), (1.0, 0.0, 0.0, 0.0))
    pure = saturate(ramp * (256.0 / 255.0) - falling * (1.0 / 255.0))
    return rebuilt(pure, sixteenths(saturate((1.0 + k.y) * saturation)), lightness, True)


def sixteenths(x):
    """x floored to 256ths (a little above one counts as it)."""
    return whole(x * 256.0 + 1.0 / 64.0) * (1.0 / 256.0)


def hsb_pass(stage):
    """The filter's passes. c0 = (hue in sextants, saturation change,
    brightness change, 0). The first pass ("to HSB") brightens the colour
    and stores it straight, so that the second ("to RGB") takes its hue and
    saturation from whole steps as the software model does; the hue lock
    does both in one pass, and so does "single" (Direct3D 11 draws the
    filter in one pass: the brightened colour is in whole steps already)."""

    @pixel
    def build(s, selection):
        pma = selection["pma"]
        t = source(s)
        k = s.constant(0)
        if stage == "brighten":
            return stored(brightened(straight(t, pma), k.z), t.w, False)
        if stage == "rebuild":
            return stored(hsb(t, k, False), t.w, pma)
        if stage == "single":
            return stored(hsb(brightened(straight(t, pma), k.z), k, False), t.w, pma)
        return stored(hsb(brightened(straight(t, pma), k.z), k, True), t.w, pma)

    return build


# ---- channel mixes ---------------------------------------------------------

CHANNELS = "xyzw"


def channel_values(texel, pma):
    """The texel's four channels as a mix moves them: colour straight (for
    premultiplied texels divided by the texel's alpha), alpha as it is."""
    return lerp(straight(texel, pma), texel, ALPHA) if pma else texel


def mixed(colour, pma):
    """The mixed channels written: the colour premultiplied by the alpha
    taken when pma."""
    return stored(colour, colour.w, pma) if pma else colour


def gathered(r, g, b, a):
    """Four scalars as one value. Shader model 2 moves whole registers or
    one component to all, never an arbitrary order: each is laid in its
    place by a multiply-add."""
    return mad(r, (1.0, 0.0, 0.0, 0.0), mad(g, (0.0, 1.0, 0.0, 0.0), mad(b, (0.0, 0.0, 1.0, 0.0), a * ALPHA)))


@pixel
def channel_mix(s, selection):
    """The channel-mix pack: each output channel one channel of the source
    (selectors 0-3 for its red, green, blue and alpha)."""
    pma = selection["pma"]
    t = channel_values(source(s), pma)
    picks = [selection[c] for c in "rgba"]
    if picks == [0, 1, 2, 3]:
        return mixed(t, pma)
    return mixed(gathered(*(getattr(t, CHANNELS[p]) for p in picks)), pma)


@pixel
def channel_mix_named(s, selection):
    """The named mixes: red, green and blue from the source (its red, green
    and blue, or one channel as grey), alpha one channel of the blend graph."""
    pma = selection["pma"]
    t, u = channel_values(source(s), pma), channel_values(second(s), pma)
    alpha = getattr(u, CHANNELS[selection["alpha"]])
    colour = t if "grey" not in selection else getattr(t, CHANNELS[selection["grey"]])
    return mixed(lerp(colour, alpha, ALPHA), pma)


@pixel
def channel_mix_base(s, selection):
    """Any mix: c1 (Direct3D 11: r0) holds each output channel's selector
    plus 0.5 (0-3 the source's red, green, blue, alpha, 4-7 the blend
    graph's)."""
    pma = selection["pma"]
    t, u = channel_values(source(s), pma), channel_values(second(s), pma)
    k = s.constant(0 if d3d11(selection) else 1)

    def pick(values, offset):
        lower = select_ge(k - (offset + 1.0), values.yyyy, values.xxxx)
        upper = select_ge(k - (offset + 3.0), values.wwww, values.zzzz)
        return select_ge(k - (offset + 2.0), upper, lower)

    return mixed(select_ge(k - 4.0, pick(u, 4.0), pick(t, 0.0)), pma)


# ---- resampling --------------------------------------------------------------
#
# The pass draws the output rectangle; each corner's texture coordinates
# stand around the matching corner of the source rectangle, so that across
# the quad they follow the place p (in texels, texel centres on whole
# numbers) each output pixel's centre falls on in the source. Read with
# point sampling, a coordinate k + 0.5 texels left of the place reads the
# texel k whole steps left of the one at or left of it, and the coordinate
# times the texture size has p's fraction. The reads are moved onto their
# texels' centres by that fraction, so that no rounding of the sampler can
# pick a neighbour.


def centring(s, first, step_x):
    """The place's fraction (xy) and the move (xy, texture units) that puts
    a read on its texel's centre; step_x is one texel across."""
    size = s.constant(0).xy
    f = fraction(first * size)
    move_x = (0.5 - f.x) * step_x
    move_y = (0.5 - f.y) * reciprocal(s.constant(0).y)
    return f, mad(move_x, (1.0, 0.0), move_y * (0.0, 1.0))


@pixel
def bicubic(s, selection):
    """c0 = (texture width, height, 0, 0), c1 = (2 / width, 0, 0, 0);
    Direct3D 11: r0 = (texture width, height, 2 / width, 0).
    Coordinates 0-3 are 1.5 texels left of the place, from 1.5 above it to
    1.5 below; 4-7 the same 0.5 texels left; the two columns right of the
    place are 2 / width further. The interpolating cubic (Catmull-Rom): a
    constant stays constant, a step overshoots by at most 1/8 of it."""
    first = s.input("texcoord", 0, 2)
    across = s.constant(0).zw if d3d11(selection) else s.constant(1).xy
    f, move = centring(s, first, across.x * 0.5)
    # Both axes' weights at once, taps -1, 0, 1, 2.
    f2 = f * f
    weights = [
        mad(mad(f, -0.5, 1.0), f, -0.5) * f,
        mad(mad(f, 1.5, -2.5), f2, 1.0),
        mad(mad(f, -1.5, 2.0), f, 0.5) * f,
        mad(f, 0.5, -0.5) * f2,
    ]
    total = None
    for row in range(4):
        left = s.input("texcoord", row, 2) + move
        centre = s.input("texcoord", 4 + row, 2) + move
        reads = [s.sample(0, left), s.sample(0, centre), s.sample(0, left + across), s.sample(0, centre + across)]
        line = reads[0] * weights[0].x
        for k in range(1, 4):
            line = mad(reads[k], weights[k].x, line)
        total = line * weights[row].y if total is None else mad(line, weights[row].y, total)
    return saturate(total)


def lanczos_weights(f, taps):
    """The Lanczos-3 weights of the taps (whole offsets from the texel at or
    left of the place; f the place's fraction), up to a common factor:
    sin(pi d) sin(pi d / 3) / d^2 at the distance d = f - tap, pi^2 / 3 at 0.
    sin(pi d) is sin(pi f) turned by the tap's parity, sin(pi d / 3) comes
    from sin and cos of pi f / 3 and the tap's angle; the series below hold
    them to a few millionths over the fraction's range."""
    import math
    t = (f - 0.5) * math.pi
    t2 = t * t
    # cos(t) = sin(pi f), t within +-pi/2.
    sine = mad(mad(mad(mad(t2, 1.0 / 40320.0, -1.0 / 720.0), t2, 1.0 / 24.0), t2, -0.5), t2, 1.0)
    y = f * (math.pi / 3.0)
    y2 = y * y
    sine3 = mad(mad(mad(y2, -1.0 / 5040.0, 1.0 / 120.0), y2, -1.0 / 6.0), y2, 1.0) * y
    cosine3 = mad(mad(mad(y2, -1.0 / 720.0, 1.0 / 24.0), y2, -0.5), y2, 1.0)
    parity = tuple(1.0 if k % 2 == 0 else -1.0 for k in taps)
    cos_k = tuple(math.cos(math.pi * k / 3.0) for k in taps)
    sin_k = tuple(math.sin(math.pi * k / 3.0) for k in taps)
    d = f - tuple(float(k) for k in taps)
    d2 = d * d
    value = sine * parity * (sine3 * cos_k - cosine3 * sin_k) * reciprocal(maximum(d2, 1.0e-8))
    return select_ge(d2 - 1.0e-8, value, math.pi * math.pi / 3.0)


def lanczos3(s, selection):
    """c0 = (texture width, height, 0, 0), c1 = (1 / width, 0, 0, 0);
    Direct3D 11: r0 = (texture width, height, 1 / width, 0).
    Coordinates 0-5 are 0.5 texels left of the place, from 2.5 above it to
    2.5 below; the six columns are whole steps of 1 / width from two left
    of that one. The weights of each axis are divided by their sum, so a
    constant stays constant."""
    first = s.input("texcoord", 0, 2)
    step = s.constant(0).zw if d3d11(selection) else s.constant(1).xy
    f, move = centring(s, first, step.x)
    near, far = (-2, -1, 0, 1), (2, 3)
    wx = [lanczos_weights(f.x, near), lanczos_weights(f.x, far)]
    wy = [lanczos_weights(f.y, near), lanczos_weights(f.y, far)]
    weight_x = [getattr(wx[0], c) for c in "xyzw"] + [wx[1].x, wx[1].y]
    weight_y = [getattr(wy[0], c) for c in "xyzw"] + [wy[1].x, wy[1].y]
    sum_x = dot4(wx[0], (1.0, 1.0, 1.0, 1.0)) + wx[1].x + wx[1].y
    sum_y = dot4(wy[0], (1.0, 1.0, 1.0, 1.0)) + wy[1].x + wy[1].y
    total = None
    for row in range(6):
        base = s.input("texcoord", row, 2) + move
        line = None
        for column in range(6):
            read = s.sample(0, mad(step, float(column - 2), base))
            line = read * weight_x[column] if line is None else mad(read, weight_x[column], line)
        total = line * weight_y[row] if total is None else mad(line, weight_y[row], total)
    return saturate(total * reciprocal(sum_x * sum_y))


# 36 reads and their weights are past the second model's limits.
lanczos3 = pixel(lanczos3, model=3)


# ---- YUV to RGB ------------------------------------------------------------


class YuvRule:
    """A YUV-to-RGB rule: the luma's black level (0-1) and its factor, and
    the chroma factors."""

    def __init__(self, black, luma, cb_to_blue, cb_to_green, cr_to_red, cr_to_green):
        self.black, self.luma = black, luma
        self.cb_to_blue, self.cb_to_green, self.cr_to_red, self.cr_to_green = (
            cb_to_blue, cb_to_green, cr_to_red, cr_to_green)

    def luma_of(self, luma):
        return luma if self.black == 0.0 else mad(luma, self.luma, -self.black * self.luma)


# A program's conversion: the full-range factors with 15 fraction bits, as
# the software conversion takes them.
FULL_RANGE = YuvRule(0.0, 1.0, 58064.0 / 32768.0, -11272.0 / 32768.0, 45940.0 / 32768.0, -23396.0 / 32768.0)
# A movie's frames: the limited-range rule of the movies' own conversion,
# with its 14 fraction bits (luma 16-235, chroma 16-240).
LIMITED_RANGE = YuvRule(16.0 / 255.0, 19070.0 / 16384.0, 33062.0 / 16384.0, -6406.0 / 16384.0, 26148.0 / 16384.0,
                        -13320.0 / 16384.0)
# Bytes are written rounded; the software floors its results. Just under
# half a step taken off floors them alike.
FLOORING = 0.49 / 255.0


def yuv_to_rgb(rule):
    """Luma in the source's blue (sampler 0), chroma in the UV graph's blue
    (Cb) and green (Cr) (sampler 1), read by point sampling at the luma's
    coordinate scaled by c0.xy (the UV graph's used share of its texture
    over the luma's). The RRA forms carry an alpha picture in the right
    halves: its luma c0.z to the right in the source, its Cr c0.w to the
    right in the UV graph; the red of that picture is the alpha. Without a
    UV graph there is nothing to read the chroma from: no shader."""

    def shader(selection):
        if not selection.get("uv", 1):
            return None
        rra = selection["rra"]

        @pixel
        def build(s, _selection):
            k = s.constant(0)
            place = s.input("texcoord", 0, 2)
            chroma_place = place * k.xy
            luma = rule.luma_of(s.sample(0, place).z)
            chroma = s.sample(1, chroma_place) - 128.0 / 255.0
            colour = mad(chroma.y, (rule.cr_to_red, rule.cr_to_green, 0.0, 0.0),
                         mad(chroma.z, (0.0, rule.cb_to_green, rule.cb_to_blue, 0.0), luma))
            alpha = 1.0
            if rra:
                alpha_luma = rule.luma_of(s.sample(0, mad(k.z, (1.0, 0.0), place)).z)
                alpha_chroma = s.sample(1, mad(k.w, (1.0, 0.0), chroma_place)).y - 128.0 / 255.0
                alpha = mad(alpha_chroma, rule.cr_to_red, alpha_luma)
            return saturate(lerp(colour, alpha, ALPHA) - FLOORING)

        return build(selection)

    return shader
