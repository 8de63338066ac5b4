#!/usr/bin/env python3
"""The read-along page in a real browser: headless Chromium with every host blocked opens pages
that tonwrit-cli --page writes, and the page's own script is driven as a reader would.

Nothing here waits a fixed time: each step waits for a condition in the page.
Environment: TONWRIT_CLI (the tool), TONWRIT_EXAMPLES_DIR, TONWRIT_CHROMIUM, TONWRIT_CHROMEDRIVER,
TONWRIT_HTML_VALIDATE. Arguments name the test classes to run.
"""
import json
import os
import random
import re
import shutil
import subprocess
import tempfile
import unittest
from html.parser import HTMLParser
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

CLI = os.environ.get("TONWRIT_CLI", "tonwrit-cli")
EXAMPLES = Path(os.environ.get("TONWRIT_EXAMPLES_DIR", "examples"))
# Each wait ends as soon as its condition holds; one that never would is ended by the test
# runner's time limit (1500 s), not by a bound of the test's own, so a loaded machine stays green.
WAIT = 1500

# Records what the page's own code does that the browser log may not show: alerts, errors and
# policy violations. Runs before any of the page's scripts, outside the page's policy.
WATCH = """
window.__seen = {alerts: [], errors: [], violations: []};
for (const f of ['alert', 'confirm', 'prompt']) {
  window[f] = (m) => { window.__seen.alerts.push(String(m)); };
}
addEventListener('error', (e) => window.__seen.errors.push(String(e.message)), true);
addEventListener('securitypolicyviolation',
  (e) => window.__seen.violations.push(e.violatedDirective + ' ' + e.blockedURI), true);
"""


def make_page(folder, name, text, ensemble=None, extra=()):
    """Writes name (bytes) into folder, runs the tool on it and returns the page's path."""
    folder = Path(folder)
    text_path = folder / name
    text_path.write_bytes(text)
    page = folder / (Path(name).stem + ".html")
    command = [CLI, str(text_path), "--page", str(page), "-o", str(folder / "out.mid"), "-q"]
    if ensemble is not None:
        if isinstance(ensemble, dict):
            path = folder / "ensemble.json"
            path.write_text(json.dumps(ensemble), encoding="utf-8")
            ensemble = path
        command += ["-e", str(ensemble)]
    done = subprocess.run(command + list(extra), capture_output=True)
    if done.returncode != 0:
        raise AssertionError(f"{command} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return page


class PageParts(HTMLParser):
    """What the tests read from a page's source without a browser."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.words = []  # (attributes, classes) of each span.w in document order
        self.timing = None
        self.audio_src = None
        self._in_timing = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "span" and "w" in classes:
            self.words.append((a, classes))
        elif tag == "script" and a.get("id") == "timing":
            self._in_timing = True
        elif tag == "audio":
            self.audio_src = a.get("src")

    def handle_data(self, data):
        if self._in_timing:
            self.timing = json.loads(data)
            self._in_timing = False


def read_page(path):
    parts = PageParts()
    parts.feed(path.read_text(encoding="utf-8"))
    parts.close()
    return parts


def sounding(timing, t):
    """The words sounding at t milliseconds, each with the tracks that sound it, per the data."""
    found = {}
    for k, track in enumerate(timing["tracks"]):
        for w, on, off in zip(track["w"], track["on"], track["off"]):
            if on <= t < off:
                found.setdefault(w, []).append(k)
    return found


def starts(timing):
    """Each word's earliest start in milliseconds over all tracks."""
    first = {}
    for track in timing["tracks"]:
        for w, on in zip(track["w"], track["on"]):
            first[w] = min(on, first.get(w, on))
    return first


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def parse_css_colour(value):
    """(r, g, b, alpha) of a computed colour: rgb()/rgba() or color(srgb ...)."""
    m = re.match(r"rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)", value)
    if m:
        return tuple(float(x) for x in m.group(1, 2, 3)) + (float(m.group(4) or 1),)
    m = re.match(r"color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)(?: / ([\d.]+))?\)", value)
    if m:
        return tuple(float(x) * 255 for x in m.group(1, 2, 3)) + (float(m.group(4) or 1),)
    raise AssertionError(f"unexpected colour {value}")


def assert_contract(test, parts):
    """What the page's script relies on in the page's source."""
    words, timing = parts.words, parts.timing
    test.assertEqual(len(timing["colours"]), len(timing["tracks"]))
    first = starts(timing)
    test.assertEqual(set(first), set(range(len(words))), "every span.w is played, and only those")
    for i, (attrs, classes) in enumerate(words):
        test.assertEqual(attrs.get("data-t"), f"{first[i] / 1000:.3f}", f"word {i}")
        test.assertEqual("tabindex" in attrs, "m" not in classes, f"word {i}: tabindex iff a word")
    for k, track in enumerate(timing["tracks"]):
        test.assertEqual(track["on"], sorted(track["on"]), f"track {k} sorted by on")
        test.assertTrue(all(0 <= on < off for on, off in zip(track["on"], track["off"])), f"track {k}")
    test.assertRegex(parts.audio_src[:40], r"^data:audio/(mpeg|ogg);base64,")


def assert_size(test, page, parts, text):
    """A page is its audio in base64 plus about its text again, and per played token a span
    with its start (about 50 bytes) and per track that plays it its times (about 25 bytes)."""
    entries = sum(len(track["w"]) for track in parts.timing["tracks"])
    rest = page.stat().st_size - len(parts.audio_src)
    test.assertLess(rest, 2 * len(text) + 60 * len(parts.words) + 30 * entries + 64 * 1024,
                    f"page {page.stat().st_size} bytes, audio {len(parts.audio_src)}, text {len(text)}, "
                    f"{len(parts.words)} tokens, {entries} times")


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("TONWRIT_CHROMIUM") or shutil.which("chromium") or ""
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--mute-audio", "--autoplay-policy=no-user-gesture-required",
                # Offline: no name resolves, and no background traffic of the browser's own.
                "--host-resolver-rules=MAP * ~NOTFOUND", "--disable-background-networking",
                "--no-first-run", "--window-size=1000,800", f"--user-data-dir={profile}"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    service = Service(os.environ.get("TONWRIT_CHROMEDRIVER") or shutil.which("chromedriver") or "chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
    return driver


class PageCase(unittest.TestCase):
    driver = None
    temp = None

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tonwrit-page-")
        cls.dir = Path(cls.temp.name)
        cls.driver = start_browser(cls.dir / "profile")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.temp.cleanup()

    def open(self, page):
        """Opens a page from its file and waits until its audio knows its length."""
        d = self.driver
        d.get_log("browser")  # drop what earlier pages left
        d.get_log("performance")
        d.get(page.as_uri())
        WebDriverWait(d, WAIT).until(
            lambda d: d.execute_script("return document.getElementById('music').readyState") >= 1)
        # The page's own player stays where a test puts it: play() only says it started.
        d.execute_script("""
          const a = document.getElementById('music');
          window.__plays = 0;
          a.play = function() { window.__plays++; return Promise.resolve(); };
          window.__index = new Map(Array.from(document.querySelectorAll('#text .w'), (e, i) => [e, i]));
        """)

    def assert_clean(self):
        """No error, warning about the policy, alert or request beyond the file and its data."""
        d = self.driver
        seen = d.execute_script("return window.__seen")
        self.assertEqual(seen, {"alerts": [], "errors": [], "violations": []})
        problems = [e for e in d.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(problems, [])
        requests = set()
        for entry in d.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.add(message["params"]["request"]["url"].split(":", 1)[0])
        self.assertLessEqual(requests, {"file", "data"})

    def lit(self):
        """The numbers of the words the page shows as sounding."""
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#text .w.on'), (e) => window.__index.get(e))"
            ".sort((a, b) => a - b)")

    def seek_to(self, seconds):
        self.driver.execute_script(
            "const a = document.getElementById('music'); a.currentTime = arguments[0];", seconds)

    def wait_lit(self, expected, what):
        try:
            WebDriverWait(self.driver, WAIT).until(lambda d: self.lit() == expected)
        except TimeoutException:
            self.fail(f"{what}: lit {self.lit()}, expected {expected}")

    def current_time(self):
        return self.driver.execute_script("return document.getElementById('music').currentTime")


class PoemPage(PageCase):
    """The example poem with its band: several instruments, overlapping notes, sentence markers."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = make_page(cls.dir, "poem.txt", (EXAMPLES / "poem.txt").read_bytes(),
                             EXAMPLES / "band.json")
        cls.parts = read_page(cls.page)
        cls.timing = cls.parts.timing

    def setUp(self):
        self.open(self.page)

    def test_source_keeps_the_contract(self):
        assert_contract(self, self.parts)
        assert_size(self, self.page, self.parts, (EXAMPLES / "poem.txt").read_bytes())

    def test_opens_offline_without_errors(self):
        d = self.driver
        self.assertEqual(d.execute_script("return document.querySelectorAll('#text .w').length"),
                         len(self.parts.words))
        # The band asks for sentence markers: each entry leads to its word.
        targets = d.execute_script("""
          return Array.from(document.querySelectorAll('nav#contents a[data-t]'), (a) => {
            const w = document.getElementById(a.getAttribute('href').slice(1));
            return w && w.classList.contains('w') && w.dataset.t === a.dataset.t
              ? window.__index.get(w) : null; });""")
        self.assertGreater(len(targets), 1)
        self.assertNotIn(None, targets, "each entry leads to a word, and seeks to its start")
        self.assertEqual(targets, sorted(targets))
        self.assert_clean()

    def test_lines_and_paragraphs_as_in_the_text(self):
        # Each line of the text is one line on the page, and paragraphs part by a margin, not by
        # empty lines: compare the tops of the words on each side of a break.
        gaps = self.driver.execute_script("""
          const top = (e) => e.getBoundingClientRect().top;
          const line = parseFloat(getComputedStyle(document.querySelector('#text p')).lineHeight);
          const lines = [], paragraphs = [];
          for (const br of document.querySelectorAll('#text br')) {
            const a = br.previousElementSibling, b = br.nextElementSibling;
            if (a && b) lines.push((top(b) - top(a)) / line);
          }
          const ps = document.querySelectorAll('#text p');
          for (let i = 1; i < ps.length; i++) {
            const a = ps[i - 1].querySelector('.w:last-of-type'), b = ps[i].querySelector('.w');
            if (a && b) paragraphs.push((top(b) - top(a)) / line);
          }
          return {lines, paragraphs};""")
        self.assertTrue(gaps["lines"] and gaps["paragraphs"], gaps)
        for gap in gaps["lines"]:
            self.assertAlmostEqual(gap, 1, delta=0.1, msg=f"line gaps in lines: {gaps['lines']}")
        for gap in gaps["paragraphs"]:
            self.assertTrue(1.2 < gap < 2, f"line gaps between paragraphs: {gaps['paragraphs']}")

    def test_lights_exactly_the_sounding_words(self):
        timing = self.timing
        first = starts(timing)
        last = max(first)
        onsets = sorted({on for track in timing["tracks"] for on in track["on"]})
        chord = next((t for t in onsets if any(len(ks) > 1 for ks in sounding(timing, t).values())), None)
        marks = [i for i, (_, classes) in enumerate(self.parts.words) if "m" in classes]
        self.assertTrue(chord is not None and marks, "the fixture has words of several tracks, and marks")
        end = max(off for track in timing["tracks"] for off in track["off"])
        # Forward and back again, so words also go dark when the time leaves them.
        cases = [("first word", first[0]), ("several tracks", chord),
                 ("a mark", first[marks[0]]), ("last word", first[last]),
                 ("middle word, back in time", first[last // 2]), ("after the end", end + 1),
                 ("first word again", first[0])]
        for what, t in cases:
            expected = sorted(sounding(timing, t))
            self.seek_to(t / 1000)
            self.wait_lit(expected, f"{what} at {t} ms")

        # One track's word takes that track's colour; several tracks' words show each colour.
        t = chord
        self.seek_to(t / 1000)
        self.wait_lit(sorted(sounding(timing, t)), "several tracks")
        for w, ks in sounding(timing, t).items():
            style = self.driver.execute_script(
                "const s = getComputedStyle(document.querySelectorAll('#text .w')[arguments[0]]);"
                "return [s.backgroundColor, s.backgroundImage];", w)
            if len(ks) == 1:
                r, g, b, alpha = parse_css_colour(style[0])
                want = rgb(timing["colours"][ks[0]])
                self.assertTrue(all(abs(x - y) <= 1.5 for x, y in zip((r, g, b), want)), style)
                self.assertTrue(0 < alpha < 1, f"a tint keeps the text readable: {style}")
            else:
                for k in ks:
                    self.assertIn("rgb({}, {}, {})".format(*rgb(timing["colours"][k])), style[1])
        self.assert_clean()

    def test_click_enter_and_contents_seek(self):
        d = self.driver
        first = starts(self.timing)
        words = d.find_elements(By.CSS_SELECTOR, "#text .w")
        m = len(words) * 2 // 3
        words[m].click()
        WebDriverWait(d, WAIT).until(lambda d: abs(self.current_time() - first[m] / 1000) < 1e-6)
        self.wait_lit(sorted(sounding(self.timing, first[m])), "after a click")
        self.assertEqual(d.execute_script("return window.__plays"), 1)

        k = len(words) // 3
        while "m" in words[k].get_attribute("class").split():
            k += 1
        d.execute_script("arguments[0].focus()", words[k])
        words[k].send_keys(Keys.ENTER)
        WebDriverWait(d, WAIT).until(lambda d: abs(self.current_time() - first[k] / 1000) < 1e-6)

        link = d.find_elements(By.CSS_SELECTOR, "nav#contents a[data-t]")[1]
        want = float(link.get_attribute("data-t"))
        link.click()
        WebDriverWait(d, WAIT).until(lambda d: abs(self.current_time() - want) < 1e-6)
        self.assert_clean()

    def test_keyboard_reaches_words_with_a_visible_ring(self):
        d = self.driver
        for _ in range(50):  # the player, the contents, then the first word
            ActionChains(d).send_keys(Keys.TAB).perform()
            if d.execute_script("return document.activeElement.classList.contains('w')"):
                break
        ring = d.execute_script("const s = getComputedStyle(document.activeElement);"
                                "return [window.__index.get(document.activeElement), s.outlineStyle, s.outlineWidth]")
        self.assertEqual(ring[0], 0, "Tab comes to the first word")
        self.assertEqual(ring[1], "solid")
        self.assertGreaterEqual(float(ring[2].rstrip("px")), 2)

    def test_space_plays_and_pauses_without_scrolling(self):
        d = self.driver
        # Whether the page kept Space from scrolling, seen after its own handler.
        d.execute_script("""
          document.getElementById('music').play = HTMLMediaElement.prototype.play;
          window.__spaces = [];
          addEventListener('keydown', (e) => { if (e.key === ' ') window.__spaces.push(e.defaultPrevented); });""")
        paused = lambda: d.execute_script("return document.getElementById('music').paused")
        for want in (False, True):
            ActionChains(d).send_keys(Keys.SPACE).perform()
            WebDriverWait(d, WAIT).until(lambda d: paused() == want)
        self.assertEqual(d.execute_script("return window.__spaces"), [True, True])

        # On a link Space is the link's own: the page neither takes it nor plays.
        d.execute_script("document.querySelector('nav#contents a').focus();"
                         "document.getElementById('music').play = () => { window.__plays++; };")
        ActionChains(d).send_keys(Keys.SPACE).perform()
        self.assertEqual(d.execute_script("return [window.__spaces, window.__plays, "
                                          "document.getElementById('music').paused]"),
                         [[True, True, False], 0, True])
        self.assert_clean()


# Markup, quotes, a script's end, a comment's start, bytes that are not UTF-8, control characters:
# all must show as text and run nothing.
HOSTILE_TEXT = (b"Hello <img src=x onerror=alert(1)> \"double\" 'single' &amp; &lt;b&gt;.\n"
                b"</script><script>alert(2)</script> <!-- never closed ]]> <style>*{color:red}\n\n"
                b"Bad \xff\xfe bytes \xc3( cut \xe2\x82 and ctrl \x01\x02\x07\x1b[31m end\t\ttab.\r\n")
HOSTILE_ENSEMBLE = {
    "instruments": [
        {"instrumentName": "<img src=x onerror=alert(3)>", "trackName": "</style><script>alert(4)</script>",
         "filter": "PLAY 0"},
        {"instrumentName": "\"'><!--", "trackName": "a & b", "channel": 1, "filter": "PLAY 0"},
    ],
    "markers": True,
}


class HostilePage(PageCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = make_page(cls.dir, "a<b>&\"'.txt", HOSTILE_TEXT, HOSTILE_ENSEMBLE)

    def test_shows_everything_as_text_and_runs_nothing(self):
        self.open(self.page)
        d = self.driver
        found = d.execute_script("""
          const main = document.getElementById('text');
          return {
            tags: Array.from(new Set(Array.from(main.querySelectorAll('*'), (e) => e.tagName))).sort(),
            scripts: document.scripts.length, images: document.images.length,
            styles: document.querySelectorAll('style').length,
            title: document.title, h1: document.querySelector('h1').textContent,
            ensemble: document.querySelector('.ensemble').textContent,
            text: main.textContent };""")
        self.assertLessEqual(set(found["tags"]), {"P", "SPAN", "BR"})
        self.assertEqual((found["scripts"], found["images"], found["styles"]), (2, 0, 1))
        self.assertEqual(found["title"], "a<b>&\"'.txt")
        self.assertEqual(found["h1"], found["title"])
        for name in ("<img src=x onerror=alert(3)>", "</style><script>alert(4)</script>", "\"'><!--", "a & b"):
            self.assertIn(name, found["ensemble"])
        for piece in ("<img src=x onerror=alert(1)>", "\"double\" 'single' &amp; &lt;b&gt;.",
                      "</script><script>alert(2)</script>", "<!-- never closed ]]> <style>*{color:red}",
                      "end\t\ttab."):
            self.assertIn(piece, found["text"])
        # Bytes that are not UTF-8 show as replacement characters, never as other characters.
        self.assertIn("Bad \ufffd", found["text"])
        self.assert_clean()


class LongPage(PageCase):
    """100,000 words: the page opens cleanly, lights the right word at its end, and weighs about
    its audio plus a small multiple of its text."""

    WORDS = 100000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # One-letter words at the shortest step and the fastest tempo, at a low sample rate: the
        # most words for the least audio (about 45 minutes).
        words = [chr(ord("a") + i % 8) + ("." if i % 10 == 9 else "") for i in range(cls.WORDS)]
        cls.text = (" ".join(words) + "\n").encode()
        cls.page = make_page(cls.dir, "long.txt", cls.text,
                             {"instruments": [{"noteLength": 12}], "tempo": 300},
                             ["--sample-rate", "8000"])

    def test_opens_and_lights_the_last_word(self):
        parts = read_page(self.page)
        timing = parts.timing
        self.assertEqual(len(parts.words), self.WORDS + self.WORDS // 10)  # and the full stops
        self.open(self.page)
        first = starts(timing)
        for w in (len(parts.words) - 1, len(parts.words) // 2):
            self.seek_to(first[w] / 1000)
            self.wait_lit(sorted(sounding(timing, first[w])), f"word {w}")
        self.assert_clean()

        assert_size(self, self.page, parts, self.text)

    def test_follows_the_music_while_playing(self):
        parts = read_page(self.page)
        first = starts(parts.timing)
        self.open(self.page)
        d = self.driver
        d.execute_script("const a = document.getElementById('music');"
                         "a.play = HTMLMediaElement.prototype.play; a.play();")
        WebDriverWait(d, WAIT).until(
            lambda d: not d.execute_script("return document.getElementById('music').paused"))
        w = len(parts.words) // 2
        self.seek_to(first[w] / 1000)
        # A word far down the page comes into view, and the reader is not left where it was.
        WebDriverWait(d, WAIT).until(lambda d: d.execute_script("""
          const w = document.querySelectorAll('#text .w')[arguments[0]].getBoundingClientRect();
          return w.top >= 0 && w.bottom <= innerHeight;""", w))
        self.assertGreater(d.execute_script("return scrollY"), 1000)
        self.assert_clean()


class ExcerptPage(PageCase):
    """--from and --to: the page's times count from the excerpt's start, as its audio does."""

    def test_times_fit_the_excerpts_audio(self):
        page = make_page(self.dir, "poem.txt", (EXAMPLES / "poem.txt").read_bytes(), EXAMPLES / "band.json",
                         ["--from", "30", "--to", "60"])
        parts = read_page(page)
        assert_contract(self, parts)
        timing = parts.timing
        first = starts(timing)
        whole = make_page(self.dir, "whole.txt", (EXAMPLES / "poem.txt").read_bytes(), EXAMPLES / "band.json")
        self.assertTrue(0 < len(parts.words) < len(read_page(whole).words), "only the excerpt's words")
        self.open(page)
        duration = self.driver.execute_script("return document.getElementById('music').duration")
        self.assertAlmostEqual(duration, 30, delta=2.1)  # and the last voice's tail
        for w in (0, len(parts.words) - 1):
            self.seek_to(first[w] / 1000)
            self.wait_lit(sorted(sounding(timing, first[w])), f"word {w}")
        # At the audio's end nothing sounds, though a note cut by --to may end later in the data.
        self.seek_to(10 * duration)  # the browser stops at the end it finds
        self.wait_lit([], "the end")
        self.assert_clean()


class OverlappingNotes(PageCase):
    """The script's index against the plain definition, with notes the example does not have: in
    one track, long notes that still sound many notes (and index blocks) later. The timing data
    is not script, so a page with other times still runs under its policy."""

    def test_lights_what_the_data_says(self):
        page = make_page(self.dir, "poems.txt", (EXAMPLES / "poem.txt").read_bytes() * 3)
        parts = read_page(page)
        n = len(parts.words)
        self.assertGreater(n, 2 * 64, "the notes span several index blocks")
        rng = random.Random(27)
        tracks = []
        for lengths in ((40, 300), (40, 300, 3000, 25000), (40, 3000)):
            notes = sorted((rng.randrange(30000), rng.randrange(n)) for _ in range(n))
            tracks.append({"w": [w for _, w in notes], "on": [on for on, _ in notes],
                           "off": [on + rng.choice(lengths) for on, _ in notes]})
        tracks[0]["off"][0] = 40000  # sounds on over blocks of short notes
        timing = {"colours": ["#1f77b4", "#31a354", "#8c564b"], "tracks": tracks}
        source = page.read_text(encoding="utf-8")
        start = source.index('<script type="application/json" id="timing">')
        start = source.index(">", start) + 1
        end = source.index("</script>", start)
        crafted = self.dir / "crafted.html"
        crafted.write_text(source[:start] + json.dumps(timing) + source[end:], encoding="utf-8")

        self.open(crafted)
        edges = [t for track in tracks for t in (track["on"][n // 2], track["off"][n // 3])]
        for t in [rng.randrange(45000) for _ in range(20)] + edges:
            self.seek_to(t / 1000)
            self.wait_lit(sorted(sounding(timing, t)), f"{t} ms")
        self.assert_clean()


class PolicyCheck(PageCase):
    """The checks above can see a policy violation: a page whose script no longer matches its
    hash is caught."""

    def test_a_script_off_its_hash_is_reported(self):
        page = make_page(self.dir, "short.txt", b"One two three.\n")
        source = page.read_text(encoding="utf-8")
        tampered = self.dir / "tampered.html"
        tampered.write_text(source.replace('"use strict";', '"use strict"; ', 1), encoding="utf-8")
        self.open(tampered)
        self.seek_to(0)
        with self.assertRaises(AssertionError):
            self.assert_clean()
        self.assertEqual(self.lit(), [], "the blocked script lights nothing")


# Found at configure time; empty where it was not (a plain cmake build without install-deps.sh).
HTML_VALIDATE = os.environ.get("TONWRIT_HTML_VALIDATE", shutil.which("html-validate") or "")
HERE = Path(__file__).resolve().parent


class HtmlValidity(unittest.TestCase):
    """Pages as HTML5, read by a validator offline: the poem with its contents, the hostile text
    and a page without sentence markers."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tonwrit-page-html-")
        folder = Path(cls.temp.name)
        cls.pages = [
            make_page(folder, "poem.txt", (EXAMPLES / "poem.txt").read_bytes(), EXAMPLES / "band.json"),
            make_page(folder, "a<b>&\"'.txt", HOSTILE_TEXT, HOSTILE_ENSEMBLE),
            make_page(folder, "plain.txt", b"No markers here. Just two sentences.\n"),
        ]

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_pages_are_valid_html5(self):
        if not HTML_VALIDATE or not os.access(HTML_VALIDATE, os.X_OK):
            self.skipTest("html-validate not found (scripts/install-deps.sh test installs it "
                          "into tests/page/node_modules)")
        done = subprocess.run([HTML_VALIDATE, "--config", str(HERE / "htmlvalidate.json")]
                              + [str(p) for p in self.pages], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_no_character_html_forbids(self):
        # Control characters (but tab, line feed, form feed, carriage return) and noncharacters are
        # parse errors in HTML, written raw or as references; the validator does not look for them.
        forbidden = re.compile("[\x00-\x08\x0b\x0e-\x1f\x7f-\x9f\ufdd0-\ufdef\ufffe\uffff]"
                               r"|&#0*(?:[0-8]|1[1-9]|2\d|3[01]|12[7-9]|1[3-5]\d);"
                               r"|&#x0*(?:[0-8b-f]|1[0-9a-f]|7f|[89][0-9a-f]);", re.IGNORECASE)
        for page in self.pages:
            source = page.read_text(encoding="utf-8")  # and it is UTF-8
            found = forbidden.search(source)
            self.assertIsNone(found, f"{page.name}: {found and repr(source[found.start() - 40:found.end() + 40])}")

    def test_contents_only_with_markers(self):
        for page, has in zip(self.pages, (True, True, False)):
            self.assertEqual('<nav id="contents"' in page.read_text(encoding="utf-8"), has, page.name)


if __name__ == "__main__":
    # A run that skipped a test says so to CTest (SKIP_RETURN_CODE), rather than passing.
    outcome = unittest.main(verbosity=2, exit=False).result
    if not outcome.wasSuccessful():
        raise SystemExit(1)
    raise SystemExit(77 if outcome.skipped else 0)
