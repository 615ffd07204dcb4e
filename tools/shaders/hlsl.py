"""Direct3D 11 HLSL from a neutral description (neutral.py).

write(shader) gives the profile ("vs_4_0" or "ps_4_0") and the HLSL text
of one shader, whose entry point is `main`; the shader tool compiles it.
Constants are read from the constant buffers by slot (buffer n holds
float4 registers b<n>[...]), texture n is read with sampler n. Every value
the description computes becomes one local, so a value used twice is
computed once; the compiler does the rest.

The build machines' compiler knows no `discard`: an alpha-tested pixel
shader (or one that drops pixels below zero) writes its kill value (1: drop the pixel) to a second output,
SV_Target1, and its profile is marked ":discard"; the shader tool turns
that write into the discard and takes the output out (QnDxbc.h).

A vertex shader declares its whole input signature (an input layout is
created against it) and writes the whole stage interface, zero where the
description writes nothing; a pixel shader declares the same interface, so
any vertex shader of one interface links with any pixel shader of it. No
line of the text is empty (the listing reads an empty line as an error).
"""

from neutral import COMPONENTS, Value

PROFILES = {"vertex": "vs_4_0", "pixel": "ps_4_0"}
SEMANTICS = {"position": "POSITION", "normal": "NORMAL", "tangent": "TANGENT", "binormal": "BINORMAL",
             "color": "COLOR", "texcoord": "TEXCOORD", "fog": "FOG"}
# Comparison functions of the alpha test by number, alpha a against reference r.
COMPARISONS = {1: "false", 2: "a < r", 3: "a == r", 4: "a <= r", 5: "a > r", 6: "a != r", 7: "a >= r",
               8: "true"}


def _type(width):
    return "float" if width == 1 else f"float{width}"


def _number(v):
    text = repr(float(v))
    return text if "e" in text or "." in text else text + ".0"


def _field(meaning, index):
    return f"{meaning}{index}"


class _Writer:
    def __init__(self, shader):
        self.shader = shader
        self.names = {}       # id(node) -> expression text
        self.locals = []
        self.buffers = {}     # slot -> registers read
        self.samplers = set()

    def cast(self, node, width):
        text = self.expression(node)
        return text if node.width == width else f"(({_type(width)})({text}))"

    def expression(self, node):
        key = id(node)
        if key in self.names:
            return self.names[key]
        op, args, w = node.op, node.args, node.width
        if op == "input":
            text = "i." + _field(*args)
        elif op == "constant":
            if len(args) < 2:
                raise ValueError("Direct3D 11 constants live in constant buffers: give the buffer")
            register, slot = args
            self.buffers[slot] = max(self.buffers.get(slot, 0), register + 1)
            text = f"b{slot}[{register}]"
        elif op == "literal":
            text = _number(args[0]) if w == 1 else f"{_type(w)}({', '.join(_number(v) for v in args)})"
        elif op == "select":
            text = f"({self.expression(args[0])}).{args[1]}"
        elif op == "neg":
            text = f"(-{self.expression(args[0])})"
        else:
            text = self.compute(node)
            name = f"v{len(self.locals)}"
            self.locals.append(f"    {_type(w)} {name} = {text};")
            text = name
        self.names[key] = text
        return text

    def compute(self, node):
        op, args, w = node.op, node.args, node.width
        if op in ("add", "mul"):
            sign = "+" if op == "add" else "*"
            return f"{self.cast(args[0], w)} {sign} {self.cast(args[1], w)}"
        if op == "mad":
            return f"{self.cast(args[0], w)} * {self.cast(args[1], w)} + {self.cast(args[2], w)}"
        if op in ("lerp", "min", "max", "saturate", "normalize", "pow"):
            name = {"min": "min", "max": "max"}.get(op, op)
            return f"{name}({', '.join(self.cast(a, w) for a in args)})"
        if op == "cmp":
            # The compiler here has neither the ternary operator nor step():
            # the comparison's 1 or 0 by component weighs the two sides,
            # which is exact for finite values.
            condition, if_ge, otherwise = args
            taken = f"(({_type(w)})({self.cast(condition, w)} >= 0.0))"
            return f"{taken} * {self.cast(if_ge, w)} + (1.0 - {taken}) * {self.cast(otherwise, w)}"
        if op == "frc":
            # Nor frac(): floor() is there.
            value = self.expression(args[0])
            return f"{value} - floor({value})"
        if op == "rcp":
            return f"1.0 / {self.expression(args[0])}"
        if op == "rsq":
            # The build machines' compiler knows neither rsqrt nor sqrt.
            return f"pow({self.expression(args[0])}, -0.5)"
        if op == "step":
            # Nor step: the comparison's truth as a number.
            return f"(({_type(w)})({self.expression(args[0])} >= 0.0))"
        if op == "dot3":
            return f"dot(({self.expression(args[0])}).xyz, ({self.expression(args[1])}).xyz)"
        if op == "dot4":
            return f"dot({self.expression(args[0])}, {self.expression(args[1])})"
        if op == "join":
            return f"{_type(w)}({', '.join(self.expression(a) for a in args)})"
        if op == "transform":
            if len(args) < 4:
                raise ValueError("Direct3D 11 matrices live in constant buffers: give the buffer")
            v, first, rows, slot = args
            self.buffers[slot] = max(self.buffers.get(slot, 0), first + rows)
            vector = self.expression(v)
            part = "" if v.width == 4 else ".xyz"
            terms = [f"dot({vector}, b{slot}[{first + r}]{part})" for r in range(rows)]
            return f"{_type(rows)}({', '.join(terms)})"
        if op == "sample":
            unit, coordinate = args
            self.samplers.add(unit)
            return f"t{unit}.Sample(s{unit}, {self.expression(coordinate)})"
        raise ValueError(f"no HLSL for {op}")

    def struct(self, name, fields, position_semantic):
        lines = [f"struct {name} {{"]
        for meaning, index, width in fields:
            semantic = position_semantic if (meaning, index) == ("position", 0) else f"{SEMANTICS[meaning]}{index}"
            lines.append(f"    {_type(width)} {_field(meaning, index)} : {semantic};")
        lines.append("};")
        return lines

    def kill_value(self):
        """The alpha test, or the drops below zero, as a float: 1 where the
        pixel is dropped."""
        if self.shader.alpha_test is None:
            below = " || ".join(f"({self.expression(d)} < 0.0)" for d in self.shader.discards)
            return f"(float)({below})"
        alpha, reference, function = self.shader.alpha_test
        self.locals.append(f"    float a = round(saturate({self.expression(alpha)}) * 255.0);")
        self.locals.append(f"    float r = round({self.expression(reference)} * 255.0);")
        if function is None:
            passes = COMPARISONS[5]
        else:
            self.locals.append(f"    uint f = asuint({self.expression(function)});")
            passes = " || ".join(f"(f == {n} && {rule})" for n, rule in COMPARISONS.items() if rule != "false")
        return f"1.0 - (float)({passes})"

    def run(self):
        s = self.shader
        profile = PROFILES[s.stage]
        if s.interface is None:
            raise ValueError("a Direct3D 11 shader names its stage interface")
        body = []
        if s.stage == "vertex":
            signature = s.signature if s.signature is not None else sorted(
                (m, i, v.width) for (m, i), v in s.inputs.items())
            written = {(m, i): v for m, i, v in s.outputs}
            for meaning, index, width in s.interface:
                value = written.pop((meaning, index), None)
                if value is not None:
                    body.append(f"    o.{_field(meaning, index)} = {self.cast(value, width)};")
            if written:
                raise ValueError(f"outputs {sorted(written)} are not in the stage interface")
            head = self.struct("Input", signature, "POSITION0") + self.struct("Interface", s.interface, "SV_Position")
            main = ["Interface main(Input i) {", "    Interface o = (Interface)0;"]
            tail = ["    return o;", "}"]
        else:
            (meaning, index, value), = s.outputs
            colour = self.cast(value, 4)
            head = self.struct("Interface", s.interface, "SV_Position")
            if s.alpha_test is None and not s.discards:
                main = ["float4 main(Interface i) : SV_Target0 {"]
                body.append(f"    return {colour};")
            else:
                kill = self.kill_value()
                head += ["struct Output {", "    float4 colour : SV_Target0;", "    float kill : SV_Target1;", "};"]
                main = ["Output main(Interface i) {", "    Output o;"]
                body += [f"    o.colour = {colour};", f"    o.kill = {kill};", "    return o;"]
                profile += ":discard"
            tail = ["}"]
        resources = []
        for slot in sorted(self.buffers):
            resources.append(f"cbuffer Buffer{slot} : register(b{slot}) {{ float4 b{slot}[{self.buffers[slot]}]; }};")
        for unit in sorted(self.samplers):
            resources.append(f"Texture2D t{unit} : register(t{unit});")
            resources.append(f"SamplerState s{unit} : register(s{unit});")
        return profile, "\n".join(resources + head + main + self.locals + body + tail) + "\n"


def write(shader):
    """(profile, HLSL text) of one described shader."""
    return _Writer(shader).run()
