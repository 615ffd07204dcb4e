"""The words in which the engine's built-in shaders are described.

A description says what a shader computes, not how one graphics interface
spells it: its inputs by meaning (position, normal, colour n, texture
coordinate n), the engine's constant registers it reads by number, the
textures it samples, and expressions over them (arithmetic, lerp, dot
products, a vector through a matrix held as consecutive column registers).
Each back end's writer turns a description into its own text: d3d9asm.py
writes Direct3D 9 shader assembly, hlsl.py Direct3D 11 HLSL.

A few words only one writer understands: constant buffers by slot
(Direct3D 11 keeps its constants in buffers, Direct3D 9 in one register
file), the alpha test in the shader, joined vectors, and a fixed input
signature and stage interface (a Direct3D 11 input layout is checked
against the vertex shader's declared inputs, and the two stages link by
register). The Direct3D 9 writer refuses them.

Values are immutable expression nodes. Python operators build them
(a + b, a * b, -a, a.xyz); the functions below build the rest. A node used
twice is computed once.
"""

COMPONENTS = "xyzw"


class Value:
    """One expression node: `op` names the operation, `args` its operands
    (nodes, or plain data for leaves), `width` the number of components."""

    __slots__ = ("op", "args", "width")

    def __init__(self, op, args, width):
        if not 1 <= width <= 4:
            raise ValueError(f"{op}: a value has 1 to 4 components, not {width}")
        self.op, self.args, self.width = op, tuple(args), width

    def __add__(self, other):
        return _binary("add", self, other)

    def __radd__(self, other):
        return _binary("add", other, self)

    def __sub__(self, other):
        return _binary("add", self, -lift(other))

    def __rsub__(self, other):
        return _binary("add", other, -self)

    def __mul__(self, other):
        return _binary("mul", self, other)

    def __rmul__(self, other):
        return _binary("mul", other, self)

    def __neg__(self):
        return Value("neg", (self,), self.width)

    def __getattr__(self, name):
        # Component selection: .x, .xyz, .wzyx ...
        if name and len(name) <= 4 and all(c in COMPONENTS for c in name):
            for c in name:
                if COMPONENTS.index(c) >= self.width:
                    raise ValueError(f".{name} selects past a {self.width}-component value")
            return Value("select", (self, name), len(name))
        raise AttributeError(name)


def lift(v):
    """Numbers and tuples of numbers become literal nodes."""
    if isinstance(v, Value):
        return v
    if isinstance(v, (int, float)):
        return Value("literal", (float(v),), 1)
    if isinstance(v, tuple) and all(isinstance(x, (int, float)) for x in v):
        return Value("literal", tuple(float(x) for x in v), len(v))
    raise TypeError(f"not a shader value: {v!r}")


def _same_width(op, *values):
    """Operands of a component-wise operation: equal widths, or scalars that
    spread over the others."""
    values = [lift(v) for v in values]
    width = max(v.width for v in values)
    for v in values:
        if v.width not in (1, width):
            raise ValueError(f"{op}: operands of {v.width} and {width} components")
    return values, width


def _binary(op, a, b):
    (a, b), width = _same_width(op, a, b)
    return Value(op, (a, b), width)


def mad(a, b, c):
    """a * b + c."""
    values, width = _same_width("mad", a, b, c)
    return Value("mad", values, width)


def lerp(a, b, t):
    """a + (b - a) * t."""
    values, width = _same_width("lerp", a, b, t)
    return Value("lerp", values, width)


def minimum(a, b):
    return _binary("min", a, b)


def maximum(a, b):
    return _binary("max", a, b)


def saturate(a):
    a = lift(a)
    return Value("saturate", (a,), a.width)


def select_ge(condition, if_ge, otherwise):
    """if_ge where condition is 0 or more, else otherwise, component by
    component."""
    values, width = _same_width("cmp", condition, if_ge, otherwise)
    return Value("cmp", values, width)


def step_ge(a):
    """1 where a is 0 or more, else 0, component by component."""
    a = lift(a)
    return Value("step", (a, lift(0.0), lift(1.0)), a.width)


def fraction(a):
    """a minus the greatest whole number not above it."""
    a = lift(a)
    return Value("frc", (a,), a.width)


def dot3(a, b):
    a, b = lift(a), lift(b)
    if a.width < 3 or b.width < 3:
        raise ValueError("dot3 of fewer than three components")
    return Value("dot3", (a, b), 1)


def dot4(a, b):
    a, b = lift(a), lift(b)
    if a.width != 4 or b.width != 4:
        raise ValueError("dot4 needs four components on both sides")
    return Value("dot4", (a, b), 1)


def normalize(a):
    a = lift(a)
    if a.width != 3:
        raise ValueError("normalize takes a three-component vector")
    return Value("normalize", (a,), 3)


def reciprocal(a):
    """1 / a, component by component."""
    a = lift(a)
    return Value("rcp", (a,), a.width)


def reciprocal_sqrt(a):
    """1 / sqrt(a), component by component."""
    a = lift(a)
    return Value("rsq", (a,), a.width)


def power(a, b):
    """a to the power b, component by component (a scalar b spreads)."""
    values, width = _same_width("pow", a, b)
    return Value("pow", values, width)


def join(*parts):
    """The components of the parts one after another (float4(xyz, 1))."""
    parts = [lift(p) for p in parts]
    width = sum(p.width for p in parts)
    return Value("join", parts, width)


def transform(v, first_register, rows=4, buffer=None):
    """The row vector v times the matrix whose columns lie in `rows`
    consecutive constant registers from `first_register` (the engine keeps
    its matrices transposed there): component i is the dot product of v with
    register first_register + i. A three-component v uses only the upper
    left 3x3 part (a direction: no translation). With a buffer the
    registers are those of the constant buffer bound to that slot."""
    v = lift(v)
    if v.width not in (3, 4):
        raise ValueError("transform takes a three- or four-component vector")
    args = (v, first_register, rows) if buffer is None else (v, first_register, rows, buffer)
    return Value("transform", args, rows)


class Shader:
    """One shader: its stage ("vertex" or "pixel"), the shader model it needs
    (2 or 3), and what it reads and writes."""

    STAGES = ("vertex", "pixel")
    INPUTS = {"vertex": ("position", "normal", "tangent", "binormal", "color", "texcoord"),
              "pixel": ("color", "texcoord")}
    OUTPUTS = {"vertex": ("position", "color", "texcoord", "fog"), "pixel": ("color",)}

    def __init__(self, stage, model):
        if stage not in self.STAGES or model not in (2, 3):
            raise ValueError(f"no {stage} shader of model {model}")
        self.stage, self.model = stage, model
        self.inputs = {}     # (meaning, index) -> node
        self.samplers = set()
        self.outputs = []    # (meaning, index, node), in the order written
        self.signature = None   # [(meaning, index, width)]: every declared input, in order
        self.interface = None   # [(meaning, index, width)]: the vertex-to-pixel record, in order
        self.alpha_test = None  # (alpha, reference, function or None for "greater")
        self.discards = []   # scalars: the pixel is dropped where one is below 0
        # The constant buffer that registers named without one come from (a
        # description shared by both back ends reads "its" registers).
        self.default_buffer = None

    def declare(self, signature=None, interface=None):
        """Fixes the declared inputs (the vertex input signature; read or
        not) and the record passed from the vertex to the pixel stage."""
        if signature is not None:
            self.signature = list(signature)
            for meaning, index, width in self.signature:
                self.input(meaning, index, width)
        if interface is not None:
            self.interface = list(interface)

    def discard_unless(self, alpha, reference, function=None):
        """The alpha test: the pixel is dropped unless alpha (0-1) compares
        true against reference (0-1, compared in 1/255 steps) by the
        comparison function, a scalar holding the function number's bits
        (1 never ... 8 always), or by "greater" when None."""
        alpha, reference = lift(alpha), lift(reference)
        if self.stage != "pixel" or alpha.width != 1 or reference.width != 1:
            raise ValueError("the alpha test compares two scalars in a pixel shader")
        self.alpha_test = (alpha, reference, None if function is None else lift(function))

    def input(self, meaning, index=0, width=4):
        if meaning not in self.INPUTS[self.stage]:
            raise ValueError(f"a {self.stage} shader has no {meaning} input")
        key = (meaning, index)
        if key not in self.inputs:
            self.inputs[key] = Value("input", (meaning, index), width)
        elif self.inputs[key].width != width:
            raise ValueError(f"input {meaning}{index} read with two widths")
        return self.inputs[key]

    def constant(self, register, width=4, buffer=None):
        """One of the engine's float constant registers of this stage; with
        a buffer, register `register` (four floats) of the constant buffer
        bound to that slot."""
        if buffer is None:
            buffer = self.default_buffer
        whole = Value("constant", (register,) if buffer is None else (register, buffer), 4)
        return whole if width == 4 else getattr(whole, COMPONENTS[:width])

    def sample(self, sampler, coordinate):
        """The texture bound to sampler `sampler` at a two-component coordinate."""
        coordinate = lift(coordinate)
        if self.stage != "pixel" or coordinate.width != 2:
            raise ValueError("sampling takes a two-component coordinate in a pixel shader")
        self.samplers.add(sampler)
        return Value("sample", (sampler, coordinate), 4)

    def discard_below_zero(self, value):
        """Drops the pixel (nothing written) where the scalar value is below 0."""
        value = lift(value)
        if self.stage != "pixel" or value.width != 1:
            raise ValueError("only a pixel shader drops pixels, by a scalar")
        self.discards.append(value)

    def output(self, meaning, index, value):
        value = lift(value)
        if meaning not in self.OUTPUTS[self.stage]:
            raise ValueError(f"a {self.stage} shader has no {meaning} output")
        if any(m == meaning and i == index for m, i, _ in self.outputs):
            raise ValueError(f"output {meaning}{index} written twice")
        if meaning in ("position",) and value.width != 4:
            raise ValueError("a position has four components")
        if meaning == "fog" and value.width != 1:
            raise ValueError("the fog factor is a scalar")
        self.outputs.append((meaning, index, value))
