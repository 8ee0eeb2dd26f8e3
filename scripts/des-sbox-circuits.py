#!/usr/bin/env python3
"""Writes src/image/DesSBoxCircuits.h: a Boolean circuit for each of the eight DES S-boxes.

Each output bit of a box is a function of its six input bits, held as a 64-entry truth table.
The circuit is grown by splitting functions on one input at a time, with three ways to rebuild
a function f from its halves f0 (input 0) and f1 (input 1):
    f = (f0 & ~x) | (f1 & x)        f = f0 ^ (x & (f0 ^ f1))        f = f1 ^ ((f0 ^ f1) & ~x)
and the one-gate shortcuts when a half is constant or the halves are complements. Every
function built is remembered, so the four outputs of a box share their sub-circuits. All 720
orders of the inputs are tried per box and the smallest circuit is kept.

Usage: scripts/des-sbox-circuits.py > src/image/DesSBoxCircuits.h   (takes a few minutes)
"""
import itertools
import sys

SBOXES = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]

ALL = (1 << 64) - 1


def input_table(i):
    """Truth table of input a(i+1); a1 is the most significant bit of the 6-bit group."""
    return sum(1 << x for x in range(64) if (x >> (5 - i)) & 1)


INPUTS = [input_table(i) for i in range(6)]


def output_tables(box):
    tables = []
    for bit in range(4):
        table = 0
        for x in range(64):
            row = ((x >> 4) & 2) | (x & 1)
            column = (x >> 1) & 15
            if (SBOXES[box][row][column] >> bit) & 1:
                table |= 1 << x
        tables.append(table)
    return tables


def halves(f, i):
    """f with input i fixed at 0 and at 1, each spread over both values of that input."""
    shift = 1 << (5 - i)
    f0 = f1 = 0
    for x in range(64):
        if x & shift:
            continue
        if (f >> x) & 1:
            f0 |= (1 << x) | (1 << (x | shift))
        if (f >> (x | shift)) & 1:
            f1 |= (1 << x) | (1 << (x | shift))
    return f0, f1


class Circuit:
    def __init__(self, order):
        self.order = order
        self.names = {INPUTS[i]: "a%d" % (i + 1) for i in range(6)}
        self.gates = []  # (name, expression)

    def split_input(self, f):
        for i in self.order:
            f0, f1 = halves(f, i)
            if f0 != f1:
                return i, f0, f1
        raise ValueError("constant function")

    def estimate(self, f, cache):
        """Gates still needed for f, counting what is built already as free."""
        if f in self.names or f in (0, ALL):
            return 0
        if ALL ^ f in self.names:
            return 1
        if f in cache:
            return cache[f]
        _, f0, f1 = self.split_input(f)
        d = f0 ^ f1
        costs = [3 + self.estimate(f0, cache) + self.estimate(f1, cache),
                 2 + self.estimate(f0, cache) + self.estimate(d, cache),
                 2 + self.estimate(f1, cache) + self.estimate(d, cache)]
        if f0 in (0, ALL):
            costs.append(1 + self.estimate(f1, cache))
        if f1 in (0, ALL):
            costs.append(1 + self.estimate(f0, cache))
        if d == ALL:
            costs.append(1 + self.estimate(f0, cache))
        cache[f] = min(costs)
        return cache[f]

    def gate(self, f, expression):
        if f not in self.names:
            self.names[f] = "t%d" % len(self.gates)
            self.gates.append((self.names[f], expression))
        return self.names[f]

    def build(self, f):
        if f in self.names:
            return self.names[f]
        if ALL ^ f in self.names:
            return self.gate(f, "~%s" % self.names[ALL ^ f])
        i, f0, f1 = self.split_input(f)
        x = INPUTS[i]
        d = f0 ^ f1
        cache = {}
        e = lambda g: self.estimate(g, cache)
        # The general ways only where no half is constant: those cases have shortcuts.
        options = []
        if f0 not in (0, ALL) and f1 not in (0, ALL) and d != ALL:
            options += [(3 + e(f0) + e(f1), "select"), (2 + e(f0) + e(d), "positive"),
                        (2 + e(f1) + e(d), "negative")]
        if f0 == 0:
            options.append((1 + e(f1), "and"))
        if f1 == 0:
            options.append((1 + e(f0), "and-not"))
        if f1 == ALL:
            options.append((1 + e(f0), "or"))
        if f0 == ALL:
            options.append((1 + e(ALL ^ f1), "or-not"))
        if d == ALL:
            options.append((1 + e(f0), "xor"))
        way = min(options)[1]
        xn = self.names[x]
        if way == "and":
            return self.gate(f, "%s & %s" % (xn, self.build(f1)))
        if way == "and-not":
            return self.gate(f, "%s & ~%s" % (self.build(f0), xn))
        if way == "or":
            return self.gate(f, "%s | %s" % (xn, self.build(f0)))
        if way == "or-not":
            inner = self.gate(x & (ALL ^ f1), "%s & %s" % (xn, self.build(ALL ^ f1)))
            return self.gate(f, "~%s" % inner)
        if way == "xor":
            return self.gate(f, "%s ^ %s" % (xn, self.build(f0)))
        if way == "positive":
            low, diff = self.build(f0), self.build(d)
            return self.gate(f, "%s ^ %s" % (low, self.gate(x & d, "%s & %s" % (xn, diff))))
        if way == "negative":
            high, diff = self.build(f1), self.build(d)
            masked = self.gate(d & (ALL ^ x), "%s & ~%s" % (diff, xn))
            return self.gate(f, "%s ^ %s" % (high, masked))
        low, high = self.build(f0), self.build(f1)
        masked_low = self.gate(f0 & (ALL ^ x), "%s & ~%s" % (low, xn))
        masked_high = self.gate(f1 & x, "%s & %s" % (xn, high))
        return self.gate(f, "%s | %s" % (masked_low, masked_high))


def smallest_circuit(box):
    best = None
    for order in itertools.permutations(range(6)):
        circuit = Circuit(order)
        outputs = [circuit.build(f) for f in output_tables(box)]
        if best is None or len(circuit.gates) < len(best[0].gates):
            best = (circuit, outputs)
    return best


def main():
    out = sys.stdout
    out.write("""#pragma once

// Generated by scripts/des-sbox-circuits.py; do not edit.
//
// Boolean circuits of the eight DES S-boxes for the bit-sliced DES variant. Inputs a1..a6 are the
// six bits of a box's group in the standard's order (a1 and a6 select the row, a2..a5 the
// column); outputs v0..v3 are bits 0 to 3 of the box's value. V is any type with &, |, ^ and ~
// that act bit by bit.
namespace quillmar::des_sbox_circuits {
""")
    total = 0
    for box in range(8):
        circuit, outputs = smallest_circuit(box)
        total += len(circuit.gates)
        out.write("""
// S-box %d: %d gates.
template <typename V>
inline void SBox%d(const V& a1, const V& a2, const V& a3, const V& a4, const V& a5, const V& a6,
                  V& v0, V& v1, V& v2, V& v3) {
""" % (box + 1, len(circuit.gates), box + 1))
        for name, expression in circuit.gates:
            out.write("    const V %s = %s;\n" % (name, expression))
        for bit, name in enumerate(outputs):
            out.write("    v%d = %s;\n" % (bit, name))
        out.write("}\n")
    out.write("\n}  // namespace quillmar::des_sbox_circuits\n")
    sys.stderr.write("%d gates in all\n" % total)


if __name__ == "__main__":
    main()
