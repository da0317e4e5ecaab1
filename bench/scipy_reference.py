#!/usr/bin/python3
"""A plain scipy/ARPACK computation of a DATOS, one element per bar: the
reference that portico-calc's --stability and --modes are timed against.

    /usr/bin/python3 bench/scipy_reference.py DATOS --stability
    /usr/bin/python3 bench/scipy_reference.py DATOS --modes 6

It is what an engineer writes with scipy in an afternoon, and no more:

  read      the sections of the file by their headings, the values of each
            record separated by blanks (a value too wide for its field has
            the overflow mark "%" before it); enough for the files portico
            writes, with no checks (a frame whose 16-bit node numbers wrap is
            not read right)
  assembly  one Euler-Bernoulli element per bar, 3 unknowns a node, the
            supports' held directions left out; K and f through COO -> CSC,
            the uniform bar loads as their consistent equivalent nodal loads
  first     K u = f with SuperLU (splu), then each bar's axial force N
  order     (tension positive, the mean of its two ends)
  K_G       the consistent geometric stiffness of each bar under N: the
            standard 6x6 of a plane beam-column, N acting on the transverse
            deflection only (no u'^2 term)
  eigen     --stability: K phi = alpha (-K_G) phi by eigsh in buckling mode,
            shift-invert on K + sigma K_G (scipy factorises it with SuperLU
            itself), the three alpha nearest above sigma. sigma is half the
            least factor that brings a compressed bar to its own Euler load
            pi^2 EI / L^2 (below alpha_1 on portico's frames, whose bars are
            whole storeys and bays; a column cut into many bars needs
            --sigma), or --sigma.
            No beam-column correction: alpha comes out a little high.
            --modes N: K phi = w^2 M phi with M the consistent mass of the
            loads (g = 9.81, no self weight: a bar load's downward part per
            metre over its loaded stretch, a downward nodal load at its node;
            every mass in x and in y, no rotary inertia). M is singular
            (rotations and unloaded nodes carry none), so the formulation is
            eigsh's shift-invert mode 'normal' with sigma = 0: the operator
            is K^-1 M, which needs M only positive semi-definite; its
            eigenvalues are 1 / w^2, so the lowest w^2 are its largest.

eigsh's own defaults are kept (tol = 0, i.e. machine precision, unless --tol;
ncv = 20).
Each stage's time is printed; the wrapper scripts/bench-reference.sh times
the whole process with /usr/bin/time.
"""

import argparse
import json
import math
import re
import sys
import time

START = time.perf_counter()

import numpy as np  # noqa: E402
import scipy  # noqa: E402
import scipy.sparse as sp  # noqa: E402
import scipy.sparse.linalg as sla  # noqa: E402

GRAVITY = 9.81
HEADINGS = ("DATOS GENERALES", "ABSCISAS", "ORDENADAS", "BARRAS TIPO", "DEFINICION DE BARRAS",
            "CARGAS EN NUDOS", "CARGAS EN BARRAS", "DEFINICION APOYOS", "FIN DE DATOS")
TOKEN = re.compile(r"%?[^ %]+")
COORDINATE = re.compile(r"-?\d*\.\d\d")  # portico's "####.##"; full fields touch


def read_datos(path):
    """The frame of a DATOS as numpy arrays."""
    with open(path, "rb") as fh:
        lines = fh.read().decode("cp437").replace("\r", "").split("\n")
    section = {}
    current = None
    for line in lines[1:]:  # the first line is the title
        if line in HEADINGS:
            current = section.setdefault(line, [])
        elif current is not None:
            current.extend(TOKEN.findall(line))

    def numbers(name):
        return [float(t.lstrip("%")) for t in section[name]]

    def coordinates(name):
        out = []
        for t in section[name]:
            out.extend([float(t[1:])] if t.startswith("%") else [float(v) for v in COORDINATE.findall(t)])
        return np.array(out)

    general = numbers("DATOS GENERALES")
    frame = {"E": general[4], "x": coordinates("ABSCISAS"), "y": coordinates("ORDENADAS")}
    types = numbers("BARRAS TIPO")
    inertia = np.array(types[1::2])
    area = np.array(types[2::2])
    bars = np.array(numbers("DEFINICION DE BARRAS")).reshape(-1, 3).astype(int)
    frame["i"], frame["j"] = bars[:, 0] - 1, bars[:, 1] - 1
    frame["I"], frame["A"] = inertia[bars[:, 2] - 1], area[bars[:, 2] - 1]

    nodal = np.array(numbers("CARGAS EN NUDOS")[1:]).reshape(-1, 4)
    frame["nodal"] = nodal

    # For each bar: 0, or 1 and q, start, loaded length, angle, type (2).
    values = numbers("CARGAS EN BARRAS")[1:]
    loads = np.zeros((len(bars), 4))  # q, start, span, angle
    k = 0
    for b in range(len(bars)):
        if values[k] == 0:
            k += 1
            continue
        loads[b] = values[k + 1:k + 5]
        k += 6
    frame["loads"] = loads

    supports = np.array(numbers("DEFINICION APOYOS")[1:]).reshape(-1, 4).astype(int)
    frame["supports"] = supports
    return frame


def load_direction(degrees):
    """cos and sin of a load's angle, exact at the quarter turns."""
    quarter = np.isclose(np.mod(degrees, 90), 0) & (degrees == np.round(degrees))
    c, s = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    turns = np.mod(np.round(degrees / 90), 4).astype(int)
    c = np.where(quarter, np.array([1, 0, -1, 0])[turns], c)
    s = np.where(quarter, np.array([0, 1, 0, -1])[turns], s)
    return c, s


class Model:
    def __init__(self, frame):
        x, y = frame["x"], frame["y"]
        self.nodes = len(x)
        self.i, self.j = frame["i"], frame["j"]
        dx, dy = x[self.j] - x[self.i], y[self.j] - y[self.i]
        self.L = np.hypot(dx, dy)
        self.c, self.s = dx / self.L, dy / self.L
        self.EA = frame["E"] * frame["A"]
        self.EI = frame["E"] * frame["I"]
        nb = len(self.L)

        # the bar's global dofs: 3 a node (ux, uy, rz)
        self.dofs = np.column_stack([3 * self.i, 3 * self.i + 1, 3 * self.i + 2,
                                     3 * self.j, 3 * self.j + 1, 3 * self.j + 2])
        held = np.zeros(3 * self.nodes, bool)
        for node, cx, cy, cr in frame["supports"]:
            held[3 * (node - 1):3 * node] = [cx == 0, cy == 0, cr == 0]
        self.free = np.flatnonzero(~held)
        self.number = -np.ones(3 * self.nodes, int)
        self.number[self.free] = np.arange(len(self.free))

        # T: global to local (u', v', r at each end)
        T = np.zeros((nb, 6, 6))
        for o in (0, 3):
            T[:, o, o], T[:, o, o + 1] = self.c, self.s
            T[:, o + 1, o], T[:, o + 1, o + 1] = -self.s, self.c
            T[:, o + 2, o + 2] = 1
        self.T = T

        # the bar loads in local axes over their loaded stretch
        q, start, span, angle = frame["loads"].T
        gc, gs = load_direction(angle)
        gx, gy = q * gc, q * gs
        self.qx = gx * self.c + gy * self.s
        self.qy = -gx * self.s + gy * self.c
        self.a = np.clip(start, 0, self.L)
        self.b = np.clip(start + span, 0, self.L)
        self.downward = np.where(q != 0, np.maximum(-gy, 0), 0)  # t/m, for the masses
        self.nodal = frame["nodal"]

    def local_stiffness(self):
        L, EA, EI = self.L, self.EA, self.EI
        k = np.zeros((len(L), 6, 6))
        a, b, c, e, f = EA / L, 12 * EI / L**3, 6 * EI / L**2, 4 * EI / L, 2 * EI / L
        k[:, 0, 0] = k[:, 3, 3] = a
        k[:, 0, 3] = k[:, 3, 0] = -a
        k[:, 1, 1] = k[:, 4, 4] = b
        k[:, 1, 4] = k[:, 4, 1] = -b
        k[:, 1, 2] = k[:, 2, 1] = k[:, 1, 5] = k[:, 5, 1] = c
        k[:, 2, 4] = k[:, 4, 2] = k[:, 4, 5] = k[:, 5, 4] = -c
        k[:, 2, 2] = k[:, 5, 5] = e
        k[:, 2, 5] = k[:, 5, 2] = f
        return k

    def local_geometric(self, N):
        L = self.L
        p = N / (30 * L)
        g = np.zeros((len(L), 6, 6))
        v = [1, 2, 4, 5]
        unit = np.array([[36, 3, -36, 3], [3, 4, -3, -1], [-36, -3, 36, -3], [3, -1, -3, 4]], float)
        powers = np.array([[0, 1, 0, 1], [1, 2, 1, 2], [0, 1, 0, 1], [1, 2, 1, 2]])
        for r in range(4):
            for c in range(4):
                g[:, v[r], v[c]] = p * unit[r, c] * L ** powers[r, c]
        return g

    def local_mass(self):
        """Consistent mass of the downward load per metre over its loaded stretch:
        linear shape functions along the bar, cubic across, 4 Gauss points."""
        L, m = self.L, self.downward / GRAVITY
        points, weights = np.polynomial.legendre.leggauss(4)
        out = np.zeros((len(L), 6, 6))
        middle, half = (self.a + self.b) / 2, (self.b - self.a) / 2
        for xi, w in zip(points, weights):
            s = (middle + half * xi) / L
            z = np.zeros_like(s)
            axial = np.stack([1 - s, z, z, s, z, z], 1)
            across = np.stack([z, 1 - 3 * s**2 + 2 * s**3, L * s * (1 - s)**2, z, s**2 * (3 - 2 * s),
                               L * s**2 * (s - 1)], 1)
            out += (m * w * half)[:, None, None] * (axial[:, :, None] * axial[:, None, :] +
                                                   across[:, :, None] * across[:, None, :])
        return out

    def equivalent_loads(self):
        """The loads' consistent nodal loads, local axes (the negative of the
        fixed-end actions)."""
        L = self.L
        s1, s2 = self.a / L, self.b / L

        def over(f):
            return f(s2) - f(s1)

        out = np.zeros((len(L), 6))
        out[:, 0] = self.qx * L * over(lambda s: s - s**2 / 2)
        out[:, 3] = self.qx * L * over(lambda s: s**2 / 2)
        out[:, 1] = self.qy * L * over(lambda s: s - s**3 + s**4 / 2)
        out[:, 2] = self.qy * L**2 * over(lambda s: s**2 / 2 - 2 * s**3 / 3 + s**4 / 4)
        out[:, 4] = self.qy * L * over(lambda s: s**3 - s**4 / 2)
        out[:, 5] = self.qy * L**2 * over(lambda s: -s**3 / 3 + s**4 / 4)
        return out

    def to_global(self, local):
        return np.einsum("eji,ejk,ekl->eil", self.T, local, self.T)

    def assemble(self, global_matrices):
        """The bars' 6x6 global matrices into the free unknowns' matrix (CSC)."""
        rows = np.repeat(self.dofs, 6, axis=1).ravel()
        cols = np.tile(self.dofs, (1, 6)).ravel()
        n = 3 * self.nodes
        full = sp.coo_matrix((global_matrices.ravel(), (rows, cols)), shape=(n, n)).tocsc()
        return full[self.free][:, self.free].tocsc()


def stage(name, since):
    now = time.perf_counter()
    print(f"  {name:<34} {now - since:8.3f} s")
    return now


def side_by_side(name, mine, theirs):
    for k, (a, b) in enumerate(zip(mine, theirs), 1):
        print(f"  {name}_{k}: reference {a:.7g}, portico-calc {b:.7g}, reference / portico-calc - 1 = {a / b - 1:+.2e}")


def main():
    parser = argparse.ArgumentParser(description="scipy/ARPACK reference, one element per bar")
    parser.add_argument("datos")
    parser.add_argument("--stability", action="store_true", help="the three smallest critical load factors")
    parser.add_argument("--modes", type=int, default=0, help="the N lowest natural modes")
    parser.add_argument("--sigma", type=float, default=None, help="the buckling mode's shift")
    parser.add_argument("--tol", type=float, default=0, help="eigsh's tolerance (0, its default: machine precision)")
    parser.add_argument("--against", metavar="JSON", help="portico-calc's --json output of the same options, "
                        "to print the values side by side")
    args = parser.parse_args()

    calc = None
    if args.against:
        with open(args.against, encoding="utf-8") as fh:
            calc = json.load(fh)
    print(f"scipy/ARPACK reference (scipy {scipy.__version__}, numpy {np.__version__}), one element per bar")
    t = stage("python start, imports", START)
    frame = read_datos(args.datos)
    t = stage("read DATOS", t)
    model = Model(frame)
    k_local = model.local_stiffness()
    K = model.assemble(model.to_global(k_local))
    f = np.zeros(3 * model.nodes)
    np.add.at(f, model.dofs, np.einsum("eji,ej->ei", model.T, model.equivalent_loads()))
    for node, fx, fy, mz in model.nodal:
        f[3 * (int(node) - 1):3 * int(node)] += [fx, fy, mz]
    print(f"  ({model.nodes} nodes, {len(model.L)} bars, {K.shape[0]} unknowns, {K.nnz} nonzeros in K)")
    t = stage("model, K and f (COO -> CSC)", t)

    lu = sla.splu(K)
    u = np.zeros(3 * model.nodes)
    u[model.free] = lu.solve(f[model.free])
    t = stage("first order: splu(K), solve", t)
    del lu

    if args.stability:
        d = np.einsum("eij,ej->ei", model.T, u[model.dofs])
        end = np.einsum("eij,ej->ei", k_local, d) - model.equivalent_loads()
        N = (end[:, 3] - end[:, 0]) / 2  # tension positive
        KG = model.assemble(model.to_global(model.local_geometric(N)))
        t = stage("N and K_G", t)
        compressed = N < 0
        if not compressed.any():
            print("  no compressed bar: no critical load factor")
            return 0
        sigma = args.sigma
        if sigma is None:
            sigma = 0.5 * np.min(math.pi**2 * model.EI[compressed] / model.L[compressed]**2 / -N[compressed])
        w, _ = sla.eigsh(K, k=3, M=-KG, sigma=sigma, which="LM", mode="buckling", tol=args.tol)
        t = stage(f"eigsh buckling, sigma {sigma:.6g}", t)
        alpha = np.sort(w)
        print("  alpha_1..3 " + " ".join(f"{a:.9g}" for a in alpha))
        if calc:
            side_by_side("alpha", alpha, calc["stability"]["alpha"])

    if args.modes > 0:
        lumped = np.zeros(3 * model.nodes)  # the downward nodal loads' masses, in x and y
        for node, fx, fy, mz in model.nodal:
            if fy < 0:
                lumped[3 * (int(node) - 1):3 * (int(node) - 1) + 2] += -fy / GRAVITY
        M = (model.assemble(model.to_global(model.local_mass())) + sp.diags(lumped[model.free])).tocsc()
        t = stage("M", t)
        w2, _ = sla.eigsh(K, k=args.modes, M=M, sigma=0, which="LM", mode="normal", tol=args.tol)
        t = stage("eigsh shift-invert, sigma 0", t)
        periods = 2 * math.pi / np.sqrt(np.sort(w2))
        print("  T (s)      " + " ".join(f"{v:.9g}" for v in periods))
        if calc:
            side_by_side("T", periods, [m["period"] for m in calc["modal"]["modes"]])
    stage("whole script", START)


if __name__ == "__main__":
    sys.exit(main())
