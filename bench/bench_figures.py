"""What the benchmark reports share: the "name value" lines a benchmark
prints (and its "note" lines), and the verdicts set against targets."""

failed = False


def read(path):
    """The figures and notes of a benchmark's output; the notes are shown."""
    figures, notes = {}, []
    for line in open(path):
        name, _, value = line.strip().partition(" ")
        if name == "note":
            notes.append(value)
        elif name:
            figures[name] = float(value)
    print()
    for note in notes:
        print(f"  ({note})")
    return figures


def fail():
    global failed
    failed = True


def verdict(ok):
    if not ok:
        fail()
    return "met" if ok else "MISSED"


def have(figures, *names):
    return all(n in figures and figures[n] >= 0 for n in names)
