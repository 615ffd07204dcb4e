"""The standard 3D shaders: lit and unlit 3D drawing, drawing into a shadow
map, and drawing with shadow maps, in the six groups of the standard 3D
pack (families.py places them).

The same descriptions give the Direct3D 11 set (eight groups, placed by
families_d3d11.py): each builder reads its registers through a register
map, D3D9 (the engine's constant registers, below) or D3D11 (the base
constant buffers, described at the D3D11 map).

Lighting is the fixed pipeline's, from the registers the state cache keeps:
for every light the ambient, diffuse and specular terms weighed by its
attenuation 1 / (a0 + a1 d + a2 d^2) (0 beyond its range) and, for a spot,
by ((rho - cos(phi/2)) / (cos(theta/2) - cos(phi/2)))^falloff clamped to
0..1; the specular term with the half-way vector to the eye (the camera
sits at the view-space origin), only on the lit side. The result is the
global ambient product plus the lights' ambient products plus the diffuse
colour times the diffuse sum, clamped, with the diffuse colour's alpha; the
specular colour times the specular sum is added after the texture.

A light-combination number names the light type of each slot; the
shaders are unrolled for it, so that no shader branches.

Registers read. Vertex: c1 ambient product, c2-c5 projection, c6-c9 view,
c10 fog parameters, c11-c13 material diffuse, specular and power, c14 + 7i
light i (position and direction in view space, diffuse, specular, ambient
product, (range^2, falloff, a0, a1), (a2, cos(phi/2), spot scale, 0)), c43
colours from the vertex, c44 + 4s shadow map s's view-projection, c94-c97
world. Pixel: c1 ambient product, c4 material power, c8 fog colour, c10 +
3i light i's specular, c18-c21 the shadow-map parameters (five values a
slot: depth adjustment, a second value, and for lights 0, 1 and 2 a flag,
0 where the slot's shadow falls on the light, 1 where it does not), c23
(texture colour ignored, opaque), c32 + 7i light i as the vertex block. Shadow map s is sampled from sampler 8 + s.
"""

import itertools

from neutral import (Shader, dot3, join, lerp, mad, maximum, normalize, power, reciprocal, reciprocal_sqrt, saturate,
                     step_ge, transform)

WORLD, VIEW, PROJECTION, FOG = 94, 6, 2, 10
V_AMBIENT, V_MATERIAL, V_LIGHTS, V_SOURCES, V_SHADOW_MATRICES = 1, 11, 14, 43, 44
P_AMBIENT, P_POWER, P_FOG_COLOUR, P_LIGHT_SPECULAR, P_SHADOW, P_CONTROL, P_LIGHTS = 1, 4, 8, 10, 18, 23, 32
SHADOW_SAMPLER = 8
SHADOW_SLOTS = 3
FOG_NONE, FOG_EXP, FOG_EXP2, FOG_LINEAR = 0, 1, 2, 3
OFF, POINT, SPOT, DIRECTIONAL = 0, 1, 2, 3

WHITE = (1.0, 1.0, 1.0, 1.0)
ALPHA = (0.0, 0.0, 0.0, 1.0)

# Texture coordinates between the stages.
T_UV, T_FOG, T_VIEW_POSITION, T_NORMAL = 0, 1, 2, 3
T_SHADOW_PIXEL = 4          # per-pixel lighting: shadow positions 4-6
T_SHADOW_VERTEX = 2         # per-vertex lighting: shadow positions 2-4 ...
T_LIGHT_TERMS = 5           # ... and the shadowed lights' terms 5-7


def combinations(codes, slots):
    """The non-increasing tuples of light codes 0..codes-1 over `slots`
    slots, numbered in lexicographic order, first slot most significant."""
    return [t for t in itertools.product(range(codes), repeat=slots)
            if all(t[i] >= t[i + 1] for i in range(slots - 1))]


SIX_LIGHTS = combinations(4, 6)
THREE_LIGHTS = combinations(4, 3)
THREE_KINDS = combinations(3, 3)
assert (len(SIX_LIGHTS), len(THREE_LIGHTS), len(THREE_KINDS)) == (84, 20, 10)

# ---- shared pieces ---------------------------------------------------------


def view_position(s):
    return transform(transform(s.input("position"), WORLD), VIEW)


def fog_factor(s, mode, view):
    """The fixed pipeline's vertex fog at view depth z for a D3DFOGMODE:
    linear (end - z) / (end - start), exp e^-(density z), exp2
    e^-(density z)^2; 1 (no fog) for none."""
    parameters = s.constant(FOG)
    z = view.z
    if mode == FOG_LINEAR:
        return saturate(parameters.x + z * parameters.y)
    if mode == FOG_EXP:
        return power(parameters.w, -(parameters.z * z))
    if mode == FOG_EXP2:
        d = parameters.z * z
        return power(parameters.w, -(d * d))
    return None


def finish_vertex(s, view, fog_mode, fog_in_pixel):
    """Clip position, texture coordinate and fog of every standard 3D vertex
    shader. With fog_in_pixel the pixel shader fogs from the factor in
    T_FOG and the fixed fog stage is given 1 (nothing); otherwise the fixed
    fog stage fogs with the factor."""
    s.output("position", 0, transform(view, PROJECTION))
    s.output("texcoord", T_UV, s.input("texcoord", 0, 2))
    factor = fog_factor(s, fog_mode, view)
    if fog_in_pixel:
        s.output("texcoord", T_FOG, 1.0 if factor is None else factor)
        s.output("fog", 0, 1.0)
    elif factor is not None:
        s.output("fog", 0, factor)


def material_colours(s):
    """The diffuse and specular colours: the material's, or the vertex's
    where c43 says so."""
    sources = s.constant(V_SOURCES)
    diffuse = lerp(s.constant(V_MATERIAL), s.input("color", 0), sources.x)
    specular = lerp(s.constant(V_MATERIAL + 1), s.input("color", 1), sources.y)
    return diffuse, specular


def shadow_positions(s, first_texcoord):
    """The world position through each shadow map's view-projection."""
    world = transform(s.input("position"), WORLD)
    for slot in range(SHADOW_SLOTS):
        s.output("texcoord", first_texcoord + slot, transform(world, V_SHADOW_MATRICES + 4 * slot))


class LightTerms:
    """One light at one point: the weight of its ambient product
    (attenuation x spot), of its diffuse colour and of its specular colour."""

    def __init__(self, ambient, diffuse, specular):
        self.ambient, self.diffuse, self.specular = ambient, diffuse, specular


class Light:
    """The registers of one light as the lighting reads them: position and
    direction in view space, the diffuse, specular and ambient-product
    colours, range squared, falloff, attenuation a0-a2, cos(phi/2) and the
    spot scale 1 / (cos(theta/2) - cos(phi/2)). Only the colours' rgb count."""

    def __init__(self, position, direction, diffuse, specular, ambient, range2, falloff, a0, a1, a2, cos_phi,
                 spot_scale):
        self.position, self.direction = position, direction
        self.diffuse, self.specular, self.ambient = diffuse, specular, ambient
        self.range2, self.falloff, self.a0, self.a1, self.a2 = range2, falloff, a0, a1, a2
        self.cos_phi, self.spot_scale = cos_phi, spot_scale


def block_light(block):
    """A light of the Direct3D 9 layout: seven registers, block(k) the k-th."""
    ranges, more = block(5), block(6)
    return Light(block(0).xyz, block(1).xyz, block(2), block(3), block(4), ranges.x, ranges.y, ranges.z, ranges.w,
                 more.x, more.y, more.z)


def light_terms(light, code, position, normal, eye, shininess, with_specular):
    """The terms of a light of type `code` (a Light) at a view-space
    position with a unit normal; eye is the unit vector towards the
    camera."""
    if code == DIRECTIONAL:
        towards = normalize(-light.direction)
        weight = None
    else:
        to_light = light.position - position
        squared = dot3(to_light, to_light)
        inverse = reciprocal_sqrt(squared)
        towards = to_light * inverse
        distance = squared * inverse
        weight = reciprocal(mad(distance, light.a1, light.a0) + squared * light.a2) * step_ge(light.range2 - squared)
        if code == SPOT:
            rho = dot3(-towards, normalize(light.direction))
            cone = saturate((rho - light.cos_phi) * light.spot_scale)
            weight = weight * power(cone, light.falloff)
    facing = dot3(normal, towards)
    diffuse = maximum(facing, 0.0)
    specular = None
    if with_specular:
        half = normalize(towards + eye)
        specular = power(maximum(dot3(normal, half), 0.0), shininess) * step_ge(facing)
    if weight is not None:
        diffuse = diffuse * weight
        specular = None if specular is None else specular * weight
    # The three weights share one register, so that the lights computed
    # first do not hold their intermediate values while the others are.
    packed = diffuse * (0.0, 1.0, 0.0, 0.0)
    if weight is not None:
        packed = mad(weight, (1.0, 0.0, 0.0, 0.0), packed)
    if specular is not None:
        packed = mad(specular, (0.0, 0.0, 1.0, 0.0), packed)
    return LightTerms(None if weight is None else packed.x, packed.y, None if specular is None else packed.z)


def add(total, term):
    return term if total is None else total + term


def lit_colour(ambient_base, lights, diffuse_colour):
    """The clamped lit colour with the diffuse colour's alpha, from the
    ambient base and (terms, ambient product, light diffuse) of each
    light."""
    ambient, diffuse = ambient_base, None
    for terms, ambient_product, light_diffuse in lights:
        ambient = ambient + (ambient_product if terms.ambient is None else ambient_product * terms.ambient)
        diffuse = add(diffuse, light_diffuse * terms.diffuse)
    rgb = ambient if diffuse is None else mad(diffuse, diffuse_colour, ambient)
    return lerp(saturate(rgb), diffuse_colour, ALPHA)


def specular_sum(lights):
    total = None
    for terms, light_specular in lights:
        if terms.specular is not None:
            total = add(total, light_specular * terms.specular)
    return total


def blend_kind(kind, texel, diffuse, c):
    """A blend kind (column 2 of the blend-mode table) on the textured
    colour c = texel x diffuse, as the fixed stages compute it: 0 c; 1
    c a + (1 - a); 2 the inverted texel times the diffuse colour; 3
    saturate(4c); 4 c times the diffuse alpha; 5 the inverted one times it;
    6 saturate(4c) times it. Alpha stays c's."""
    a = c.w
    inverted = (1.0 - texel) * diffuse
    rgb = [c, lerp(WHITE, c, a), inverted, saturate(c * 4.0), c * diffuse.w, inverted * diffuse.w,
           saturate(c * 4.0) * diffuse.w][kind]
    return c if kind == 0 else lerp(rgb, c, ALPHA)


def finish_pixel(s, kind, diffuse, specular, fog):
    """The texture (white where its colour is ignored) times the lit colour,
    the specular colour added, the blend kind, opaque where nothing may
    show through, and fog (a factor, or None where the fixed fog stage
    fogs)."""
    control = s.constant(P_CONTROL)
    texel = lerp(s.sample(0, s.input("texcoord", T_UV, 2)), WHITE, control)
    colour = texel * diffuse
    if specular is not None:
        colour = lerp(colour + specular, colour, ALPHA)
    colour = blend_kind(kind, texel, diffuse, colour)
    colour = lerp(colour, maximum(colour, control.w), ALPHA)
    if fog is not None:
        colour = lerp(lerp(s.constant(P_FOG_COLOUR), colour, fog), colour, ALPHA)
    s.output("color", 0, colour)


def shadow_factors(s, first_texcoord, lights):
    """For lights 0-2 (those in `lights`): 1 where no shadow map in use
    shades the point for that light, else 0. Slot s is lit where its
    stored depth plus the adjustment is not nearer than the point's; a
    light whose flag for the slot is 1 (the slot is empty, or the light
    keeps out of its shadow) is lit by it whatever the map holds."""
    parameters = [s.constant(P_SHADOW + r) for r in range(4)]

    def value(k):
        return getattr(parameters[k // 4], "xyzw"[k % 4])

    factors = {light: None for light in lights}
    for slot in range(SHADOW_SLOTS):
        position = s.input("texcoord", first_texcoord + slot, 4)
        w = reciprocal(position.w)
        at = mad(position * w, (0.5, -0.5, 1.0, 1.0), (0.5, 0.5, 0.0, 0.0))
        stored = s.sample(SHADOW_SAMPLER + slot, at.xy).x
        # Depth beyond the map's far end counts as at it, so that a slot
        # without a map (its rows give a depth of 1 and its adjustment 1)
        # never shades, however the interpolation rounds.
        lit = step_ge(stored + value(5 * slot) - saturate(at.z))
        for light in lights:
            factor = maximum(lit, value(5 * slot + 2 + light))
            factors[light] = factor if factors[light] is None else factors[light] * factor
    return factors


# ---- per-pixel lighting ----------------------------------------------------


def per_pixel_vertex(selection):
    """The clip position; for the pixel half the view-space position and
    normal, the diffuse and specular colours, the texture coordinate, the
    fog factor and, with shadows, the shadow-map positions."""
    s = Shader("vertex", 3)
    view = view_position(s)
    finish_vertex(s, view, selection["fog"], True)
    s.output("texcoord", T_VIEW_POSITION, view.xyz)
    s.output("texcoord", T_NORMAL, transform(transform(s.input("normal", 0, 3), WORLD, 3), VIEW, 3))
    diffuse, specular = material_colours(s)
    s.output("color", 0, diffuse)
    s.output("color", 1, specular)
    if selection["shadow"]:
        shadow_positions(s, T_SHADOW_PIXEL)
    return s


def per_pixel_pixel(selection):
    """Up to six lights at every pixel."""
    s = Shader("pixel", 3)
    codes = SIX_LIGHTS[selection["lights"]]
    position = s.input("texcoord", T_VIEW_POSITION, 3)
    normal = normalize(s.input("texcoord", T_NORMAL, 3))
    eye = normalize(-position)
    shininess = s.constant(P_POWER).x
    diffuse_colour = s.input("color", 0)
    present = [i for i, code in enumerate(codes) if code != OFF]
    shadows = shadow_factors(s, T_SHADOW_PIXEL, [i for i in present if i < 3]) if selection["shadow"] else {}
    lit, shiny = [], []
    for i in present:
        block = lambda k, i=i: s.constant(P_LIGHTS + 7 * i + k)
        terms = light_terms(block_light(block), codes[i], position, normal, eye, shininess, selection["specular"])
        shadow = shadows.get(i)
        if shadow is not None:
            terms.diffuse = terms.diffuse * shadow
            terms.specular = None if terms.specular is None else terms.specular * shadow
        lit.append((terms, block(4), block(2)))
        shiny.append((terms, block(3)))
    diffuse = lit_colour(s.constant(P_AMBIENT), lit, diffuse_colour)
    total = specular_sum(shiny)
    specular = None if total is None else saturate(total) * s.input("color", 1)
    finish_pixel(s, selection["blend"], diffuse, specular, s.input("texcoord", T_FOG, 1))
    return s


# ---- per-vertex lighting ---------------------------------------------------


def per_vertex_vertex(selection):
    """Up to three lights at every vertex: the lit colour in colour 0 and
    the specular colour in colour 1. With shadows the lights that a shadow
    may fall on are left to the pixel half: colour 0 holds the ambient part,
    colour 1 the specular colour, and texture coordinate 5 + i light i's
    diffuse part (rgb) and specular weight (w)."""
    s = Shader("vertex", 3 if selection["model3"] else 2)
    codes = THREE_LIGHTS[selection["lights"]]
    view = view_position(s)
    finish_vertex(s, view, selection["fog"], True)
    position = view.xyz
    normal = normalize(transform(transform(s.input("normal", 0, 3), WORLD, 3), VIEW, 3))
    eye = normalize(-position)
    shininess = s.constant(V_MATERIAL + 2).x
    diffuse_colour, specular_colour = material_colours(s)
    lit, shiny = [], []
    for i, code in enumerate(codes):
        if code == OFF:
            continue
        block = lambda k, i=i: s.constant(V_LIGHTS + 7 * i + k)
        terms = light_terms(block_light(block), code, position, normal, eye, shininess, selection["specular"])
        if selection["shadow"]:
            part = block(2) * terms.diffuse * diffuse_colour
            weight = 0.0 if terms.specular is None else terms.specular
            s.output("texcoord", T_LIGHT_TERMS + i, lerp(part, weight, ALPHA))
            terms = LightTerms(terms.ambient, 0.0, None)
        lit.append((terms, block(4), block(2)))
        shiny.append((terms, block(3)))
    if selection["shadow"]:
        ambient = s.constant(V_AMBIENT)
        for terms, ambient_product, _ in lit:
            ambient = ambient + (ambient_product if terms.ambient is None else ambient_product * terms.ambient)
        s.output("color", 0, lerp(saturate(ambient), diffuse_colour, ALPHA))
        s.output("color", 1, specular_colour)
        shadow_positions(s, T_SHADOW_VERTEX)
        return s
    s.output("color", 0, lit_colour(s.constant(V_AMBIENT), lit, diffuse_colour))
    total = specular_sum(shiny)
    if total is not None:
        s.output("color", 1, saturate(total) * specular_colour)
    return s


def per_vertex_pixel(selection):
    """The texture on the colours lit at the vertices; with shadows, the
    shadowed lights' parts added here, each weighed by its shadow."""
    s = Shader("pixel", 3 if selection["model3"] else 2)
    specular = s.input("color", 1) if selection["specular"] else None
    diffuse = s.input("color", 0)
    if selection["shadow"]:
        kinds = THREE_KINDS[selection["kinds"]]
        present = [i for i, kind in enumerate(kinds) if kind != 0]
        shadows = shadow_factors(s, T_SHADOW_VERTEX, present)
        rgb, shine = diffuse, None
        for i in present:
            terms = s.input("texcoord", T_LIGHT_TERMS + i, 4)
            rgb = mad(terms, shadows[i], rgb)
            if selection["specular"]:
                shine = add(shine, s.constant(P_LIGHT_SPECULAR + 3 * i) * (terms.w * shadows[i]))
        diffuse = lerp(saturate(rgb), diffuse, ALPHA)
        specular = None if shine is None else saturate(shine) * specular
    finish_pixel(s, selection["blend"], diffuse, specular, s.input("texcoord", T_FOG, 1))
    return s


# ---- lighting off and shadow maps ------------------------------------------


def plain_vertex(selection):
    """Entry 0 draws into a shadow map: the clip position, and its depth and
    w for the pixel half. Entries 1 to 5 draw unlit (1 as 2): the position
    through the three matrices, the colour and texture coordinate as they
    come, the fog factor (entry - 2) to the fixed fog stage."""
    entry = selection["entry"]
    s = Shader("vertex", 2)
    view = view_position(s)
    if entry == 0:
        clip = transform(view, PROJECTION)
        s.output("position", 0, clip)
        s.output("texcoord", 0, clip.zw)
        return s
    finish_vertex(s, view, max(entry - 2, 0), False)
    s.output("color", 0, s.input("color", 0))
    return s


def plain_pixel(selection):
    """Entry 0 draws into a shadow map: the depth (z / w) in every channel.
    Entries 1 to 7 draw unlit, blend kind entry - 1: the texture (white
    where its colour is ignored) times the vertex colour, opaque where
    nothing may show through."""
    entry = selection["entry"]
    s = Shader("pixel", 2)
    if entry == 0:
        depth = s.input("texcoord", 0, 2)
        z = depth.x * reciprocal(depth.y)
        s.output("color", 0, lerp(z, 1.0, ALPHA))
        return s
    finish_pixel(s, entry - 1, s.input("color", 0), None, None)
    return s


# ---- Direct3D 11 -------------------------------------------------------------
#
# The same lighting, read from the base constant buffers (float4 registers):
# buffer 0 (both stages, slot 0): light i in r7i-r7i+6 ((type), (position,
# range^2), (direction, falloff), (diffuse, cos(phi/2)), (specular, spot
# scale), ambient product, (a0, a1, a2)), r42 material diffuse, r43 material
# specular, r44 the global ambient product, r45 (power, linear, exp and exp2
# fog weights), r46 fog (end / (end - start), -1 / (end - start), density,
# e), r47 fog colour; buffer 1 (vertex slot 1): r4-r7 projection, r8-r10
# view, r11-r13 world, r15 (diffuse from the vertex, specular from the
# vertex, specular on); buffer 2 (vertex slot 2): shadow slot s's
# view-projection in r4s-r4s+3; buffer 4 (pixel slot 1): r1.y alpha-test
# reference, r2.x its function, r3 (texture colour ignored x3, opaque);
# buffer 5 (pixel slot 2): eight floats a shadow slot (depth adjustment, a
# second value, and for lights 0-2 0 where its shadow falls on the light).
# The fog mode is no shader axis here: the three weights (one of them 1,
# or none with no fog mode) pick the formula.
#
# Every lit shader computes the specular term (scaled to nothing when
# specular lighting is off) and the shadows of lights 0-2 (a slot whose
# position the vertex half leaves at (0, 0, 0, 1) never shades), so that
# the pixel halves need neither axis. The alpha test (b: 0 "greater"
# against the reference, 1 by the stored function) ends every pixel
# shader, as on the 2D shaders.

D11_LIGHTS, D11_MATERIAL, D11_AMBIENT, D11_POWER_FOG, D11_FOG, D11_FOG_COLOUR = 0, 42, 44, 45, 46, 47
D11_PROJECTION, D11_VIEW, D11_WORLD, D11_SOURCES = 4, 8, 11, 15
D11_ALPHA_REFERENCE, D11_ALPHA_FUNCTION, D11_CONTROL = 1, 2, 3
D11_SHADOW_SAMPLER = 8

# Buffers by slot, per stage.
VB_LIGHTS, VB_MATRICES, VB_SHADOW = 0, 1, 2
PB_LIGHTS, PB_DRAW, PB_SHADOW = 0, 1, 2

# The stage interfaces of the groups (meaning, index, width).
_P4, _C0, _C1, _UV, _FOG = ("position", 0, 4), ("color", 0, 4), ("color", 1, 4), ("texcoord", 0, 2), \
    ("texcoord", 1, 1)
D11_PER_PIXEL_INTERFACE = [_P4, _C0, _C1, _UV, _FOG, ("texcoord", 2, 3), ("texcoord", 3, 3)] + [
    ("texcoord", 4 + n, 4) for n in range(SHADOW_SLOTS)]
D11_PER_VERTEX_INTERFACE = [_P4, _C0, _C1, _UV, _FOG] + [("texcoord", 2 + n, 4) for n in range(SHADOW_SLOTS)] + [
    ("texcoord", 5 + n, 4) for n in range(3)]
D11_UNLIT_INTERFACE = [_P4, _C0, _UV] + [("texcoord", 2 + n, 4) for n in range(SHADOW_SLOTS)]
D11_SHADOW_MAP_INTERFACE = [_P4, ("texcoord", 0, 2)]
# The lit vertex (input layout 5): every 3D vertex shader declares it.
D11_LIT_VERTEX = [("position", 0, 3), ("normal", 0, 3), _C0, _C1, _UV, ("texcoord", 1, 2)]


def d11_vertex(interface):
    s = Shader("vertex", 3)
    s.declare(signature=D11_LIT_VERTEX, interface=interface)
    return s


def d11_pixel(interface):
    s = Shader("pixel", 3)
    s.declare(interface=interface)
    return s


def d11_world(s):
    return transform(join(s.input("position", 0, 3), 1.0), D11_WORLD, 3, VB_MATRICES)


def d11_view(s):
    """The view-space position, (x, y, z, 1)."""
    return join(transform(join(d11_world(s), 1.0), D11_VIEW, 3, VB_MATRICES), 1.0)


def d11_view_normal(s):
    normal = transform(s.input("normal", 0, 3), D11_WORLD, 3, VB_MATRICES)
    return transform(normal, D11_VIEW, 3, VB_MATRICES)


def d11_light(s, i):
    def r(k):
        return s.constant(D11_LIGHTS + 7 * i + k, buffer=VB_LIGHTS if s.stage == "vertex" else PB_LIGHTS)

    where, towards, diffuse, specular, attenuation = r(1), r(2), r(3), r(4), r(6)
    return Light(where.xyz, towards.xyz, diffuse, specular, r(5), where.w, towards.w, attenuation.x, attenuation.y,
                 attenuation.z, diffuse.w, specular.w)


def d11_constant(s, register):
    """A register of base buffer 0, bound to slot 0 of both stages."""
    return s.constant(register, buffer=VB_LIGHTS if s.stage == "vertex" else PB_LIGHTS)


def d11_fog_factor(s, view):
    """The fog factor at view depth z: the weighted mix of the linear, exp
    and exp2 formulas (1 - sum of weight x (1 - formula))."""
    parameters = d11_constant(s, D11_FOG)
    weights = d11_constant(s, D11_POWER_FOG).yzw
    z = view.z
    d = parameters.z * z
    linear = saturate(parameters.x + z * parameters.y)
    exp = power(parameters.w, -d)
    exp2 = power(parameters.w, -(d * d))
    return 1.0 - dot3(weights, join(1.0 - linear, 1.0 - exp, 1.0 - exp2))


def d11_finish_vertex(s, view, fog):
    s.output("position", 0, transform(view, D11_PROJECTION, 4, VB_MATRICES))
    s.output("texcoord", T_UV, s.input("texcoord", 0, 2))
    s.output("texcoord", T_FOG, d11_fog_factor(s, view) if fog else 1.0)


def d11_material_colours(s):
    """The diffuse colour and the specular colour (nothing when specular
    lighting is off)."""
    sources = s.constant(D11_SOURCES, buffer=VB_MATRICES)
    diffuse = lerp(d11_constant(s, D11_MATERIAL), s.input("color", 0), sources.x)
    specular = lerp(d11_constant(s, D11_MATERIAL + 1), s.input("color", 1), sources.y) * sources.z
    return diffuse, specular


def d11_shadow_positions(s, first_texcoord, slots):
    """The world position through the first `slots` shadow maps'
    view-projections; (0, 0, 0, 1), which never shades, for the rest."""
    world = join(d11_world(s), 1.0)
    for slot in range(SHADOW_SLOTS):
        at = transform(world, 4 * slot, 4, VB_SHADOW) if slot < slots else (0.0, 0.0, 0.0, 1.0)
        s.output("texcoord", first_texcoord + slot, at)


def d11_shadow_factors(s, first_texcoord, lights):
    """For lights 0-2 (those in `lights`): 1 where no shadow map shades the
    point for that light, else 0."""
    parameters = [s.constant(r, buffer=PB_SHADOW) for r in range(6)]

    def value(k):
        return getattr(parameters[k // 4], "xyzw"[k % 4])

    factors = {light: None for light in lights}
    for slot in range(SHADOW_SLOTS):
        position = s.input("texcoord", first_texcoord + slot, 4)
        w = reciprocal(position.w)
        at = mad(position * w, (0.5, -0.5, 1.0, 1.0), (0.5, 0.5, 0.0, 0.0))
        stored = s.sample(D11_SHADOW_SAMPLER + slot, at.xy).x
        lit = step_ge(stored + value(8 * slot) - saturate(at.z))
        for light in lights:
            # The light's value is 0 where this map's shadow falls on it.
            factor = mad(1.0 - value(8 * slot + 2 + light), lit - 1.0, 1.0)
            factors[light] = factor if factors[light] is None else factors[light] * factor
    return factors


def d11_finish_pixel(s, kind, test, diffuse, specular, fog):
    """The texture (white where its colour is ignored) times the lit colour,
    the specular colour added, the blend kind, opaque where nothing may show
    through, fog where fog is a factor, then the alpha test."""
    control = s.constant(D11_CONTROL, buffer=PB_DRAW)
    texel = lerp(s.sample(0, s.input("texcoord", T_UV, 2)), WHITE, join(control.xyz, 0.0))
    colour = texel * diffuse
    if specular is not None:
        colour = lerp(colour + specular, colour, ALPHA)
    colour = blend_kind(kind, texel, diffuse, colour)
    colour = lerp(colour, maximum(colour, control.w), ALPHA)
    if fog is not None:
        colour = lerp(lerp(d11_constant(s, D11_FOG_COLOUR), colour, fog), colour, ALPHA)
    reference = s.constant(D11_ALPHA_REFERENCE, buffer=PB_DRAW).y
    function = s.constant(D11_ALPHA_FUNCTION, buffer=PB_DRAW).x if test else None
    s.discard_unless(colour.w, reference, function)
    s.output("color", 0, colour)
    return s


def d11_per_pixel_vertex(selection):
    s = d11_vertex(D11_PER_PIXEL_INTERFACE)
    view = d11_view(s)
    d11_finish_vertex(s, view, selection["fog"])
    s.output("texcoord", T_VIEW_POSITION, view.xyz)
    s.output("texcoord", T_NORMAL, d11_view_normal(s))
    diffuse, specular = d11_material_colours(s)
    s.output("color", 0, diffuse)
    s.output("color", 1, specular)
    d11_shadow_positions(s, T_SHADOW_PIXEL, selection["shadow"])
    return s


def d11_lights(s, codes, position, normal, eye, shininess, shadows):
    """(terms, ambient product, diffuse) and (terms, specular) of each light
    that is on, shadowed where `shadows` has its factor."""
    lit, shiny = [], []
    for i, code in enumerate(codes):
        if code == OFF:
            continue
        light = d11_light(s, i)
        terms = light_terms(light, code, position, normal, eye, shininess, True)
        shadow = shadows.get(i)
        if shadow is not None:
            terms.diffuse = terms.diffuse * shadow
            terms.specular = terms.specular * shadow
        lit.append((terms, light.ambient, light.diffuse))
        shiny.append((terms, light.specular))
    return lit, shiny


def d11_per_pixel_pixel(selection):
    """Up to six lights at every pixel; lights 0-2 shadowed."""
    s = d11_pixel(D11_PER_PIXEL_INTERFACE)
    codes = SIX_LIGHTS[selection["lights"]]
    position = s.input("texcoord", T_VIEW_POSITION, 3)
    normal = normalize(s.input("texcoord", T_NORMAL, 3))
    eye = normalize(-position)
    shininess = d11_constant(s, D11_POWER_FOG).x
    present = [i for i, code in enumerate(codes) if code != OFF]
    shadows = d11_shadow_factors(s, T_SHADOW_PIXEL, [i for i in present if i < 3])
    lit, shiny = d11_lights(s, codes, position, normal, eye, shininess, shadows)
    diffuse = lit_colour(d11_constant(s, D11_AMBIENT), lit, s.input("color", 0))
    total = specular_sum(shiny)
    specular = None if total is None else saturate(total) * s.input("color", 1)
    fog = s.input("texcoord", T_FOG, 1) if selection["fog"] else None
    return d11_finish_pixel(s, selection["blend"], selection["test"], diffuse, specular, fog)


def d11_per_vertex_vertex(selection):
    """Up to three lights at every vertex, left apart for the pixel half to
    shadow: colour 0 the ambient part, colour 1 the specular colour, texture
    coordinate 5 + i light i's diffuse part (rgb) and specular weight (w)."""
    s = d11_vertex(D11_PER_VERTEX_INTERFACE)
    codes = THREE_LIGHTS[selection["lights"]]
    view = d11_view(s)
    d11_finish_vertex(s, view, selection["fog"])
    position = view.xyz
    normal = normalize(d11_view_normal(s))
    eye = normalize(-position)
    shininess = d11_constant(s, D11_POWER_FOG).x
    diffuse_colour, specular_colour = d11_material_colours(s)
    ambient = d11_constant(s, D11_AMBIENT)
    for i, code in enumerate(codes):
        if code == OFF:
            continue
        light = d11_light(s, i)
        terms = light_terms(light, code, position, normal, eye, shininess, True)
        part = light.diffuse * terms.diffuse * diffuse_colour
        s.output("texcoord", T_LIGHT_TERMS + i, lerp(part, terms.specular, ALPHA))
        ambient = ambient + (light.ambient if terms.ambient is None else light.ambient * terms.ambient)
    s.output("color", 0, lerp(saturate(ambient), diffuse_colour, ALPHA))
    s.output("color", 1, specular_colour)
    d11_shadow_positions(s, T_SHADOW_VERTEX, selection["shadow"])
    return s


def d11_per_vertex_pixel(selection):
    """The texture on the colours lit at the vertices, each light's part
    weighed by its shadow."""
    s = d11_pixel(D11_PER_VERTEX_INTERFACE)
    kinds = THREE_KINDS[selection["kinds"]]
    present = [i for i, kind in enumerate(kinds) if kind != 0]
    diffuse = s.input("color", 0)
    shadows = d11_shadow_factors(s, T_SHADOW_VERTEX, present)
    rgb, shine = diffuse, None
    for i in present:
        terms = s.input("texcoord", T_LIGHT_TERMS + i, 4)
        rgb = mad(terms, shadows[i], rgb)
        shine = add(shine, d11_light(s, i).specular * (terms.w * shadows[i]))
    diffuse = lerp(saturate(rgb), diffuse, ALPHA)
    specular = None if shine is None else saturate(shine) * s.input("color", 1)
    fog = s.input("texcoord", T_FOG, 1) if selection["fog"] else None
    return d11_finish_pixel(s, selection["blend"], selection["test"], diffuse, specular, fog)


def d11_shadow_map_vertex(_selection):
    """Drawing into a shadow map: the clip position, and its depth and w."""
    s = d11_vertex(D11_SHADOW_MAP_INTERFACE)
    clip = transform(d11_view(s), D11_PROJECTION, 4, VB_MATRICES)
    s.output("position", 0, clip)
    s.output("texcoord", 0, clip.zw)
    return s


def d11_shadow_map_pixel(selection):
    """The depth (z / w) in every channel."""
    s = d11_pixel(D11_SHADOW_MAP_INTERFACE)
    depth = s.input("texcoord", 0, 2)
    colour = lerp(depth.x * reciprocal(depth.y), 1.0, ALPHA)
    reference = s.constant(D11_ALPHA_REFERENCE, buffer=PB_DRAW).y
    function = s.constant(D11_ALPHA_FUNCTION, buffer=PB_DRAW).x if selection["test"] else None
    s.discard_unless(colour.w, reference, function)
    s.output("color", 0, colour)
    return s


def d11_unlit_vertex(selection):
    """Unlit 3D drawing: the position through the three matrices, the
    colour and texture coordinate as they come."""
    s = d11_vertex(D11_UNLIT_INTERFACE)
    view = d11_view(s)
    s.output("position", 0, transform(view, D11_PROJECTION, 4, VB_MATRICES))
    s.output("color", 0, s.input("color", 0))
    s.output("texcoord", T_UV, s.input("texcoord", 0, 2))
    d11_shadow_positions(s, 2, selection["shadow"])
    return s


def d11_unlit_pixel(selection):
    s = d11_pixel(D11_UNLIT_INTERFACE)
    return d11_finish_pixel(s, selection["blend"], selection["test"], s.input("color", 0), None, None)
