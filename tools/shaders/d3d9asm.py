"""Direct3D 9 shader assembly from a neutral description (neutral.py).

write(shader) gives the profile ("vs_2_0", "ps_3_0" ...) and the assembly
text; the assembling tool (QnShaderTool) turns that text into byte code.

The description is a graph of values. It is put in order (operands before
their users), every value that needs an instruction gets a temporary
register, and a register goes back to the free list after its last reader.
Component selections and negations cost nothing: they become the source
modifiers of the reading instruction. Literal numbers become `def`
registers counted down from the top of the stage's constant file, away from
the engine's own registers at the bottom.
"""

from neutral import COMPONENTS, Value

# Registers of each stage and model: temporaries, and the highest float
# constant register (literals are defined downwards from it).
TEMPORARIES = {("vertex", 2): 12, ("vertex", 3): 32, ("pixel", 2): 12, ("pixel", 3): 32}
TOP_CONSTANT = {("vertex", 2): 255, ("vertex", 3): 255, ("pixel", 2): 31, ("pixel", 3): 223}
# Distinct constant registers one instruction may read.
CONSTANTS_PER_INSTRUCTION = {("vertex", 2): 1, ("vertex", 3): 1, ("pixel", 2): 2, ("pixel", 3): 2}

FREE_OPS = ("input", "constant", "literal", "select", "neg")


class Operand:
    """A register as an instruction reads it: its name, the selected
    components (None: all, in order) and a negation."""

    def __init__(self, register, components=None, negate=False):
        self.register, self.components, self.negate = register, components, negate

    def text(self, scalar=False):
        comps = self.components
        if scalar:
            comps = [comps[0] if comps else 0]
        swizzle = ""
        if comps is not None:
            padded = list(comps) + [comps[-1]] * (4 - len(comps))
            # The leading components in order read as the whole register:
            # the writer's mask drops the rest.
            if len(comps) > 1 and comps == list(range(len(comps))):
                padded = [0, 1, 2, 3]
            if padded != [0, 1, 2, 3]:
                swizzle = "." + "".join(COMPONENTS[i] for i in padded)
                if len(set(padded)) == 1:
                    swizzle = "." + COMPONENTS[padded[0]]
        return ("-" if self.negate else "") + self.register + swizzle


def _mask(width):
    return "" if width == 4 else "." + COMPONENTS[:width]


class _Writer:
    def __init__(self, shader):
        self.shader = shader
        self.key = (shader.stage, shader.model)
        self.lines = []
        self.declarations = []
        self.literals = {}     # padded value tuple -> register
        self.next_literal = TOP_CONSTANT[self.key]
        self.inputs = {}
        self.free = list(range(TEMPORARIES[self.key]))
        self.registers = {}    # id(node) -> temporary register name
        self.last_use = {}     # id(node) -> index of the last instruction node reading it
        self.read_constants = set()   # the engine's registers the shader reads: no literal goes there

    # ---- registers ----

    def temporary(self):
        if not self.free:
            raise ValueError(f"{self.profile()}: the shader needs more temporary registers than the model has")
        return f"r{self.free.pop(0)}"

    def release(self, register):
        self.free.append(int(register[1:]))
        self.free.sort()

    def literal(self, values):
        padded = tuple(values) + (values[-1],) * (4 - len(values))
        if padded not in self.literals:
            while self.next_literal in self.read_constants:
                self.next_literal -= 1
            register = f"c{self.next_literal}"
            self.next_literal -= 1
            self.literals[padded] = register
            self.declarations.append("def " + register + ", " + ", ".join(_number(v) for v in padded))
        return self.literals[padded]

    def profile(self):
        return f"{'vs' if self.shader.stage == 'vertex' else 'ps'}_{self.shader.model}_0"

    def declare_inputs(self):
        stage, model = self.key
        n = 0
        for (meaning, index), node in self.shader.inputs.items():
            if stage == "pixel" and model == 2:
                register = f"v{index}" if meaning == "color" else f"t{index}"
                self.declarations.append(f"dcl {register}{_mask(node.width) if meaning == 'texcoord' else ''}")
            else:
                register = f"v{n}"
                n += 1
                usage = meaning if meaning in ("position", "normal") and index == 0 else f"{meaning}{index}"
                self.declarations.append(f"dcl_{usage} {register}{_mask(node.width) if stage == 'pixel' else ''}")
            self.inputs[(meaning, index)] = register
        for sampler in sorted(self.shader.samplers):
            self.declarations.append(f"dcl_2d s{sampler}")

    def output_register(self, meaning, index, width, n):
        stage, model = self.key
        if stage == "pixel":
            return f"oC{index}"
        if model == 2:
            return {"position": "oPos", "color": f"oD{index}", "texcoord": f"oT{index}", "fog": "oFog"}[meaning] + (
                _mask(width) if meaning == "texcoord" else "")
        usage = {"position": "position", "fog": "fog"}.get(meaning, f"{meaning}{index}")
        self.declarations.append(f"dcl_{usage} o{n}{_mask(width) if meaning in ('texcoord', 'fog') else ''}")
        return f"o{n}{_mask(width)}"

    # ---- order and lifetimes ----

    def schedule(self, roots):
        order, seen = [], set()

        def visit(node):
            if id(node) in seen:
                return
            seen.add(id(node))
            for arg in node.args:
                if isinstance(arg, Value):
                    visit(arg)
            if node.op not in FREE_OPS:
                order.append(node)

        for root in roots:
            visit(root)
        return order

    def collect_constants(self, roots):
        seen = set()

        def visit(node):
            if id(node) in seen:
                return
            seen.add(id(node))
            if node.op == "constant":
                self.read_constants.add(node.args[0])
            elif node.op == "transform":
                self.read_constants.update(range(node.args[1], node.args[1] + node.args[2]))
            for arg in node.args:
                if isinstance(arg, Value):
                    visit(arg)

        for root in roots:
            visit(root)

    def producers(self, node):
        """The instruction-producing values a node reads through its free wrappers."""
        if node.op not in FREE_OPS:
            return [node]
        found = []
        for arg in node.args:
            if isinstance(arg, Value):
                found += self.producers(arg)
        return found

    # ---- operands ----

    def operand(self, node):
        if node.op == "input":
            # A one-component input spreads its x over the reading
            # instruction, as a computed scalar does.
            return Operand(self.inputs[node.args], [0] if node.width == 1 else None)
        if node.op == "constant":
            if len(node.args) > 1:
                raise ValueError("Direct3D 9 has no constant buffers")
            return Operand(f"c{node.args[0]}")
        if node.op == "literal":
            return Operand(self.literal(node.args))
        if node.op == "select":
            inner = self.operand(node.args[0])
            base = inner.components if inner.components is not None else [0, 1, 2, 3]
            return Operand(inner.register, [base[COMPONENTS.index(c)] for c in node.args[1]], inner.negate)
        if node.op == "neg":
            inner = self.operand(node.args[0])
            return Operand(inner.register, inner.components, not inner.negate)
        return Operand(self.registers[id(node)], [0] if node.width == 1 else None)

    def sources(self, nodes, scratch):
        """The operands of one instruction, with constants past the model's
        per-instruction limit copied to scratch registers first."""
        operands = [self.operand(n) for n in nodes]
        constants = []
        for i, op in enumerate(operands):
            if op.register.startswith("c"):
                if op.register not in constants:
                    constants.append(op.register)
                if constants.index(op.register) >= CONSTANTS_PER_INSTRUCTION[self.key]:
                    register = self.temporary()
                    scratch.append(register)
                    self.lines.append(f"mov {register}, {op.register}")
                    operands[i] = Operand(register, op.components, op.negate)
        return operands

    # ---- instructions ----

    def emit(self, node, index):
        scratch = []
        args = [a for a in node.args if isinstance(a, Value)]
        if node.op == "step" and self.shader.stage == "vertex":
            args = args[:2]   # sge compares with 0 alone
        ops = self.sources(args, scratch)
        # An operation of several instructions reads its sources after it
        # has begun to write: its result must not take a source's register.
        several = node.op in ("transform", "normalize") or (node.op in ("rcp", "rsq", "pow") and node.width > 1)
        if several:
            dst = self.temporary()
        for producer in {id(p): p for a in args for p in self.producers(a)}.values():
            if self.last_use[id(producer)] == index:
                self.release(self.registers[id(producer)])
        for register in scratch:
            self.release(register)
        if not several:
            dst = self.temporary()
        self.registers[id(node)] = dst
        d = dst + _mask(node.width)
        t = [o.text() for o in ops]
        op = node.op
        if op in ("add", "mul", "mad", "min", "max"):
            self.lines.append(f"{op} {d}, {', '.join(t)}")
        elif op == "frc":
            self.lines.append(f"frc {d}, {t[0]}")
        elif op == "cmp":
            self.lines.append(f"cmp {d}, {', '.join(t)}")
        elif op == "step":
            # Vertex shaders compare with sge; pixel shaders choose with cmp.
            if self.shader.stage == "vertex":
                self.lines.append(f"sge {d}, {t[0]}, {t[1]}")
            else:
                self.lines.append(f"cmp {d}, {t[0]}, {t[2]}, {t[1]}")
        elif op == "lerp":
            self.lines.append(f"lrp {d}, {t[2]}, {t[1]}, {t[0]}")
        elif op == "saturate":
            if self.key == ("vertex", 2):
                self.lines.append(f"max {d}, {t[0]}, {self.literal((0.0,))}")
                self.lines.append(f"min {d}, {dst}, {self.literal((1.0,))}")
            else:
                self.lines.append(f"mov_sat {d}, {t[0]}")
        elif op in ("dot3", "dot4"):
            self.lines.append(f"dp{op[3]} {d}, {t[0]}, {t[1]}")
        elif op == "normalize":
            self.lines.append(f"nrm {d}, {t[0]}")
        elif op in ("rcp", "rsq", "pow"):
            # Scalar instructions: one per component, each reading that
            # component of its sources (a scalar source spreads).
            def part(operand, source, i):
                comps = operand.components if operand.components is not None else [0, 1, 2, 3]
                pick = comps[0] if source.width == 1 else comps[i]
                return Operand(operand.register, [pick], operand.negate).text(scalar=True)

            for i in range(node.width):
                mask = "." + COMPONENTS[i]
                sources = ", ".join(part(o, a, i) for o, a in zip(ops, args))
                self.lines.append(f"{op} {dst}{mask}, {sources}")
        elif op == "transform":
            if len(node.args) > 3:
                raise ValueError("Direct3D 9 has no constant buffers")
            first, rows = node.args[1], node.args[2]
            instruction = "dp4" if args[0].width == 4 else "dp3"
            for i in range(rows):
                self.lines.append(f"{instruction} {dst}.{COMPONENTS[i]}, {t[0]}, c{first + i}")
        elif op == "sample":
            coordinate = ops[0]
            if coordinate.components is not None or coordinate.negate:
                # Texture reads of these models take a plain register.
                self.lines.append(f"mov {dst}, {coordinate.text()}")
                coordinate = Operand(dst)
            self.lines.append(f"texld {dst}, {coordinate.text()}, s{node.args[0]}")
        else:
            raise ValueError(f"no Direct3D 9 instruction for {op}")

    def run(self):
        self.declare_inputs()
        outputs = sorted(self.shader.outputs, key=lambda o: o[0] != "position")
        roots = [value for _, _, value in outputs] + self.shader.discards
        self.collect_constants(roots)
        # A vertex shader writes each output as soon as it is computed, so
        # that its register is free for the next one; a pixel shader writes
        # its colour last.
        if self.shader.stage == "vertex":
            order, placed = [], set()
            for k, value in enumerate(roots):
                order += [n for n in self.schedule([value]) if id(n) not in placed] + [k]
                placed.update(id(n) for n in order if not isinstance(n, int))
        else:
            order = self.schedule(roots) + list(range(len(roots)))
        for i, node in enumerate(order):
            reads = [roots[node]] if isinstance(node, int) else [a for a in node.args if isinstance(a, Value)]
            for arg in reads:
                for p in self.producers(arg):
                    self.last_use[id(p)] = i
        n = 0
        for i, node in enumerate(order):
            if not isinstance(node, int):
                self.emit(node, i)
                continue
            if node >= len(outputs):
                # The test reads a whole register: the scalar spread over it.
                scratch = []
                source = self.sources([roots[node]], scratch)[0]
                register = self.temporary()
                self.lines.append(f"mov {register}, {source.text(scalar=True)}")
                self.lines.append(f"texkill {register}")
                self.release(register)
                for r in scratch:
                    self.release(r)
                continue
            meaning, index, value = outputs[node]
            register = self.output_register(meaning, index, value.width, n)
            n += 1
            scratch = []
            source = self.sources([value], scratch)[0]
            self.lines.append(f"mov {register}, {source.text(scalar=meaning == 'fog')}")
            for p in self.producers(value):
                if self.last_use[id(p)] == i:
                    self.release(self.registers[id(p)])
            for r in scratch:
                self.release(r)
        return self.profile(), "\n".join([self.profile()] + self.declarations + self.lines) + "\n"


def _number(v):
    text = repr(float(v))
    if "e" in text:
        # The assembler reads no exponents: the digits written out.
        text = f"{float(v):.20f}".rstrip("0")
    return text[:-2] if text.endswith(".0") else text


def write(shader):
    """(profile, assembly text) of one described shader."""
    if shader.alpha_test is not None or shader.signature is not None or shader.interface is not None:
        raise ValueError("the alpha test, input signatures and stage interfaces are Direct3D 11 words")
    return _Writer(shader).run()
