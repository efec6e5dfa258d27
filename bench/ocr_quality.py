"""bench/ocr_quality: what kiv's `screen.findText ""` reads on a corpus of
screens against the `tesseract` command on the very image kiv recognised.
See the header that main() prints for the scoring rules."""

import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "support"))
sys.path.insert(0, str(HERE))

import ocr_quality_screens as screens  # noqa: E402
import ocr_quality_sweep  # noqa: E402

PEER_PACKS = {"eng": "eng", "default": "chi_sim+chi_tra+eng"}
AIMS = {"word": 0.98, "line": 0.95, "screen_word": 0.95}

HEADER = """\
Scoring: words are compared case-folded and NFC-normalised, with punctuation and
symbols at either end dropped; each CJK character is a word of its own.
  word recall: the share of the ground truth's words (as a multiset) that a
    recognised word equals;
  line recall: the share of ground-truth lines with at least 80 % of their
    words in one recognised line;
  noise: recognised lines with no word, or with fewer than half of their words
    among the screen's ground-truth words;
  wrong: recognised lines holding a character (case kept, spaces aside) that
    the ground-truth line they share most words with does not hold.
kiv is `kiv invoke screen.findText ""` on the live screen; the peer is the
`tesseract` command on the image kiv recorded as its OCR source, with -l eng
and with kiv's default packs (chi_sim+chi_tra+eng): the better of the two
counts for recall, the default packs for noise.
Aims: on every screen kiv's word recall >= the peer's and >= 0.95, noise <= the
peer's; pooled word recall >= 0.98, line recall >= 0.95.
kiv reads a screen with `window.findText ""` instead where the corpus says so
(a crop of the screen: its window)."""


# -- scoring ------------------------------------------------------------------

def is_cjk(ch):
    code = ord(ch)
    return (0x3400 <= code <= 0x4DBF or 0x4E00 <= code <= 0x9FFF or 0xF900 <= code <= 0xFAFF
            or 0x20000 <= code <= 0x2FA1F or 0x3040 <= code <= 0x30FF or 0xAC00 <= code <= 0xD7AF)


def edge(ch):
    return unicodedata.category(ch)[0] in "PSZ"


def words_of(text):
    text = unicodedata.normalize("NFC", text).casefold()
    words = []
    for token in text.split():
        piece = ""
        for ch in token:
            if is_cjk(ch):
                if piece:
                    words.append(piece)
                    piece = ""
                words.append(ch)
            else:
                piece += ch
        if piece:
            words.append(piece)
    out = []
    for word in words:
        start, end = 0, len(word)
        while start < end and edge(word[start]):
            start += 1
        while end > start and edge(word[end - 1]):
            end -= 1
        if start < end:
            out.append(word[start:end])
    return out


def score(truth_lines, read_lines):
    truth = [words_of(line) for line in truth_lines]
    truth = [words for words in truth if words]
    read = [words_of(line) for line in read_lines]
    truth_bag = collections.Counter(w for words in truth for w in words)
    read_bag = collections.Counter(w for words in read for w in words)
    matched = sum(min(count, read_bag[w]) for w, count in truth_bag.items())
    total = sum(truth_bag.values())
    lines_found = 0
    read_bags = [collections.Counter(words) for words in read]
    for words in truth:
        need = collections.Counter(words)
        best = max((sum(min(c, bag[w]) for w, c in need.items()) for bag in read_bags), default=0)
        if best >= 0.8 * len(words):
            lines_found += 1
    noise = 0
    noisy = []
    for line, words in zip(read_lines, read):
        known = sum(1 for w in words if w in truth_bag)
        if not words or known * 2 < len(words):
            noise += 1
            noisy.append(line)
    wrong = wrong_lines(truth_lines, read_lines)
    return {"words": total, "words_read": matched, "lines": len(truth), "lines_read": lines_found,
            "noise": noise, "noise_lines": noisy, "wrong": len(wrong), "wrong_lines": wrong}


def wrong_lines(truth_lines, read_lines):
    """The read lines holding a character their nearest truth line (most
    words shared, then most characters) does not."""
    truth = [(collections.Counter(words_of(line)), set(line.replace(" ", ""))) for line in truth_lines]
    out = []
    for line in read_lines:
        chars = set(line.replace(" ", ""))
        if not chars:
            continue
        words = collections.Counter(words_of(line))
        best = max(truth, key=lambda t: (sum((words & t[0]).values()), len(chars & t[1])), default=None)
        if best is None or chars - best[1]:
            out.append(line)
    return out


def recall(s, what):
    total = s["words"] if what == "word" else s["lines"]
    got = s["words_read"] if what == "word" else s["lines_read"]
    return got / total if total else 1.0


# -- the two readers -----------------------------------------------------------

def tesseract_lines(image, packs):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    tsv = subprocess.run(["tesseract", str(image), "stdout", "-l", packs, "tsv"], capture_output=True, text=True,
                         env=env, check=True).stdout
    lines = collections.OrderedDict()
    for row in tsv.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) != 12 or cells[0] != "5" or not cells[11].strip():
            continue
        key = tuple(cells[1:5])
        lines.setdefault(key, []).append(cells[11].strip())
    return [" ".join(words) for words in lines.values()]


def peer_readings(folder, image):
    out = {}
    for side, packs in PEER_PACKS.items():
        cached = folder / f"peer-{side}.json"
        if cached.exists():
            out[side] = json.loads(cached.read_text())
            continue
        out[side] = tesseract_lines(image, packs)
        cached.write_text(json.dumps(out[side], ensure_ascii=False, indent=1))
    return out


def kiv_on_screen(desktop, kiv, work, window=None):
    """`kiv invoke screen.findText ""` on the live screen, or `window.findText
    ""` on the window `window` (its id): its lines, the image it recorded and
    its wall time."""
    import kivtest
    home = work / "home"
    home.mkdir(parents=True, exist_ok=True)
    env = kivtest.base_env(home=home, display=desktop.display)
    env["KIV_BIN"] = kiv
    command = ["screen.findText", ""]
    if window is not None:
        from desktop_witness import wm_class
        title = desktop.run(["xdotool", "getwindowname", str(window)], capture_output=True, text=True,
                            check=True).stdout.strip()
        command = ["window.findText", "", "--target", wm_class(desktop, window), "--title", title, "--no-overlay"]
    start = time.monotonic()
    run = subprocess.run([kiv, "invoke", *command, "--json"], cwd=work, env=env, capture_output=True, timeout=300)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        raise RuntimeError(f"kiv failed: {run.stdout.decode()} {run.stderr.decode()}")
    document = json.loads(run.stdout)
    matches = document["result"]["matches"]
    if window is not None:
        matches = matches["matches"]
    lines = [m["text"] for m in matches]
    boxes = [dict(m["bounds"], confidence=m["confidence"]) for m in matches]
    pngs = sorted((work / ".kiv" / "store" / "artifacts").rglob("*.png"))
    if len(pngs) != 1:
        raise RuntimeError(f"kiv recorded {len(pngs)} images")
    return lines, boxes, pngs[0], elapsed


def kiv_on_image(probe, image, size, verbose=False):
    """The probe's reading of a saved capture as `screen.findText` reads a
    screen: the whole image as its crop."""
    request = {"image_path": str(image), "query": "", "exact": False, "case_sensitive": False,
               "max_observations": 256, "custom_words": [], "recognition_languages": [], "crop_enabled": True,
               "crop_x": 0, "crop_y": 0, "crop_width": size[0], "crop_height": size[1]}
    start = time.monotonic()
    run = subprocess.run([probe, "find_ocr_text", json.dumps(request)], capture_output=True, text=True, check=True)
    elapsed = time.monotonic() - start
    response = json.loads(run.stdout)
    if response.get("error_message"):
        raise RuntimeError(response["error_message"])
    if verbose:
        for text, confidence in zip(response["texts"], response["confidences"]):
            print(f"    {confidence:.2f} {text}", file=sys.stderr)
    return response["texts"], elapsed


# -- running the corpus ----------------------------------------------------------

def build_and_read(screen, kiv, out):
    from desktop import Desktop
    folder = out / screen.name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    width, height = screen.size
    with tempfile.TemporaryDirectory(prefix="kiv-ocr-quality-") as tmp:
        tmp = Path(tmp)
        desktop = Desktop(screen=f"{width}x{height}x24", compositor=False, window_manager=screen.window_manager,
                          timeout=120).start()
        try:
            ids = screens.build(screen, desktop, tmp)
            window = ids[screen.window] if screen.window is not None else None
            lines, boxes, png, elapsed = kiv_on_screen(desktop, kiv, tmp / "work", window)
            shutil.copy(png, folder / "capture.png")
        finally:
            desktop.stop()
    (folder / "screen.json").write_text(json.dumps(screens.describe(screen), ensure_ascii=False, indent=1))
    (folder / "kiv.json").write_text(json.dumps({"lines": lines, "bounds": boxes, "seconds": elapsed},
                                                ensure_ascii=False, indent=1))
    return lines, elapsed


def evaluate(name, truth, kiv_lines, kiv_seconds, peers):
    kiv_score = score(truth, kiv_lines)
    peer_scores = {side: score(truth, lines) for side, lines in peers.items()}
    best = max(peer_scores.values(), key=lambda s: (recall(s, "word"), recall(s, "line")))
    return {"name": name, "kiv": kiv_score, "peer": best, "peer_default": peer_scores["default"],
            "seconds": kiv_seconds}


def report(rows, out=sys.stdout):
    print(HEADER, file=out)
    print(file=out)
    print(f"{'screen':34} {'kiv words':>9} {'lines':>6} {'noise':>5}   {'peer words':>10} {'lines':>6} "
          f"{'noise':>5}   {'kiv s':>6} {'wrong':>5}  holds", file=out)
    totals = {"kiv": collections.Counter(), "peer": collections.Counter()}
    failures = []
    for row in rows:
        k, p, pd = row["kiv"], row["peer"], row["peer_default"]
        ok_words = recall(k, "word") >= recall(p, "word") - 1e-9 and recall(k, "word") >= AIMS["screen_word"]
        ok_noise = k["noise"] <= pd["noise"]
        holds = "yes" if ok_words and ok_noise else "NO " + ("words" if not ok_words else "") + \
            (" noise" if not ok_noise else "")
        if not (ok_words and ok_noise):
            failures.append(row["name"])
        print(f"{row['name']:34} {recall(k, 'word'):9.2f} {recall(k, 'line'):6.2f} {k['noise']:5d}   "
              f"{recall(p, 'word'):10.2f} {recall(p, 'line'):6.2f} {pd['noise']:5d}   {row['seconds']:6.2f} {k['wrong']:5d}  {holds}",
              file=out)
        for side, s in (("kiv", k), ("peer", p)):
            for key in ("words", "words_read", "lines", "lines_read"):
                totals[side][key] += s[key]
        totals["kiv"]["noise"] += k["noise"]
        totals["kiv"]["wrong"] += k["wrong"]
        totals["peer"]["noise"] += pd["noise"]
    kw = totals["kiv"]["words_read"] / max(1, totals["kiv"]["words"])
    kl = totals["kiv"]["lines_read"] / max(1, totals["kiv"]["lines"])
    pw = totals["peer"]["words_read"] / max(1, totals["peer"]["words"])
    pl = totals["peer"]["lines_read"] / max(1, totals["peer"]["lines"])
    print(f"{'pooled':34} {kw:9.2f} {kl:6.2f} {totals['kiv']['noise']:5d}   {pw:10.2f} {pl:6.2f} "
          f"{totals['peer']['noise']:5d}   {'':6} {totals['kiv']['wrong']:5d}", file=out)
    print(f"kiv pooled: {totals['kiv']['words_read']}/{totals['kiv']['words']} words ({kw:.3f}), "
          f"{totals['kiv']['lines_read']}/{totals['kiv']['lines']} lines ({kl:.3f}), "
          f"{totals['kiv']['noise']} noise lines, {totals['kiv']['wrong']} wrong lines", file=out)
    print(file=out)
    print(f"aim: every screen kiv words >= peer's and >= {AIMS['screen_word']}, noise <= peer's: "
          f"{'holds' if not failures else 'does not hold (' + ', '.join(failures) + ')'}", file=out)
    print(f"aim: pooled word recall >= {AIMS['word']}: {kw:.3f} {'holds' if kw >= AIMS['word'] else 'does not hold'}",
          file=out)
    print(f"aim: pooled line recall >= {AIMS['line']}: {kl:.3f} {'holds' if kl >= AIMS['line'] else 'does not hold'}",
          file=out)


def main(argv):
    parser = argparse.ArgumentParser(prog="bench/ocr_quality")
    parser.add_argument("--kiv", help="the kiv binary")
    parser.add_argument("--probe", help="kiv-native-probe, for --replay")
    parser.add_argument("--out", default=None, help="folder the captures and readings are kept in")
    parser.add_argument("--replay", action="store_true",
                        help="read the captures kept in --out again with the probe instead of building screens")
    parser.add_argument("--only", nargs="*", default=None, help="screens by name")
    parser.add_argument("--verbose", action="store_true", help="print what each side read")
    parser.add_argument("--list", action="store_true", help="print the corpus and its ground truth")
    parser.add_argument("--sweep", metavar="SEED", help="read a seeded sweep of GTK widget screens, not the corpus")
    parser.add_argument("--count", type=int, default=40, help="screens of the sweep")
    part = parser.add_mutually_exclusive_group()
    part.add_argument("--held-out", dest="part", action="store_const", const="held-out",
                      help="only the sweep's held-out screens (no rule is tuned on them)")
    part.add_argument("--tuning", dest="part", action="store_const", const="tuning",
                      help="only the sweep's screens for tuning")
    options = parser.parse_args(argv)
    if options.sweep is not None:
        corpus = ocr_quality_sweep.sweep(options.sweep, options.count, options.part)
    else:
        corpus = screens.corpus()
    if options.list:
        print(json.dumps([screens.describe(s) for s in corpus], ensure_ascii=False, indent=1))
        return 0
    if options.only:
        corpus = [s for s in corpus if s.name in options.only]
    out = Path(options.out) if options.out else Path(tempfile.mkdtemp(prefix="kiv-ocr-quality-"))
    out.mkdir(parents=True, exist_ok=True)
    rows = []
    for screen in corpus:
        folder = out / screen.name
        if options.replay:
            lines, seconds = kiv_on_image(options.probe, folder / "capture.png", screen.size, options.verbose)
            (folder / "replay.json").write_text(json.dumps({"lines": lines, "seconds": seconds}, ensure_ascii=False,
                                                           indent=1))
        else:
            lines, seconds = build_and_read(screen, options.kiv, out)
        peers = peer_readings(folder, folder / "capture.png")
        row = evaluate(screen.name, screen.truth(), lines, seconds, peers)
        rows.append(row)
        if options.verbose:
            print(f"== {screen.name}", file=sys.stderr)
            print("  kiv:  " + " | ".join(lines), file=sys.stderr)
            print("  peer: " + " | ".join(peers["default"]), file=sys.stderr)
            print("  kiv noise: " + " | ".join(row["kiv"]["noise_lines"]), file=sys.stderr)
            print("  kiv wrong: " + " | ".join(row["kiv"]["wrong_lines"]), file=sys.stderr)
    with open(out / "scores.json", "w") as f:
        json.dump(rows, f, ensure_ascii=False, indent=1)
    report(rows)
    print(f"\ncaptures and readings: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
