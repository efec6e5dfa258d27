"""Kinds of the sweep's screens drawn from a stream of their own (see
ocr_quality_sweep.screen): names that mix letters and digits (network
interfaces, devices, versions, digests, numbered files) in a list, a tree
view with its expanders and lines, and radio buttons whose hollow dots and a
dim note beside them give no character."""

NOUNS = ["ledger", "harbour", "orchard", "lantern", "meadow", "compass", "quarry", "violet", "timber", "falcon"]
INTERFACES = ["eth", "wlan", "vlan", "tun", "tap", "br", "enp3s", "wlp2s", "node", "bond"]
DEVICES = ["/dev/sda", "/dev/sdb", "/dev/vda", "/dev/nvme0n1p", "/dev/mmcblk0p", "/dev/loop"]
NOTES = ["Turn off the network before you continue", "Turn on sharing for this folder",
         "Return to the list when done", "Nothing to show in this view"]
OPTIONS = ["Automatic", "Manual", "Local only", "Disabled", "Shared", "Ask first"]


def name(rng):
    """A name as a desktop shows it, its digits beside small letters."""
    r = rng.random()
    if r < 0.25:
        return f"{rng.choice(INTERFACES)}{rng.randint(0, 12)}"
    if r < 0.4:
        return f"{rng.choice(DEVICES)}{rng.randint(0, 9)}"
    if r < 0.55:
        suffix = rng.choice(["", f"-rc{rng.randint(1, 9)}", f"-{rng.randint(0, 19)}"])
        return f"{rng.randint(0, 12)}.{rng.randint(0, 40)}.{rng.randint(0, 19)}{suffix}"
    if r < 0.7:
        return "".join(rng.choice("0123456789abcdef") for _ in range(rng.choice([7, 12])))
    if r < 0.85:
        return f"{rng.choice(NOUNS)}{rng.randint(0, 20)}.{rng.choice(['txt', 'log', 'conf', 'ods'])}"
    return f"0x{rng.randint(0, 0xffff):0{rng.choice([2, 4])}x}"


def names(rng, truth):
    rows = [{"text": name(rng), "icon": None, "bold": False} for _ in range(rng.randint(3, 5))]
    truth.extend(row["text"] for row in rows)
    return {"kind": "list", "rows": rows, "selected": None}


def tree(rng, truth):
    """A tree view of nouns two levels deep, expanded, its lines drawn."""
    nodes = []
    for noun in rng.sample(NOUNS, 2):
        children = [f"{c}-{rng.randint(1, 99)}" for c in rng.sample(NOUNS, rng.randint(1, 2))]
        nodes.append({"text": noun.capitalize(), "children": children})
        truth.append(noun.capitalize())
        truth.extend(children)
    return {"kind": "tree", "nodes": nodes, "lines": rng.random() < 0.7}


def radios(rng, truth):
    """Radio buttons (their dots hollow but the chosen one) and a dim note."""
    labels = rng.sample(OPTIONS, rng.randint(2, 3))
    note = rng.choice(NOTES)
    truth.extend(labels + [note])
    return {"kind": "radios", "labels": labels, "note": note}


def later_kinds(rng, truth):
    """The layouts of the kinds this stream draws for one screen."""
    widgets = []
    if rng.random() < 0.4:
        widgets.append(names(rng, truth))
    if rng.random() < 0.25:
        widgets.append(tree(rng, truth))
    if rng.random() < 0.25:
        widgets.append(radios(rng, truth))
    return widgets
