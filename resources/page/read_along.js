"use strict";
// Lights each word while its notes sound, in its instrument's colour, and lets a click, Enter or
// a contents entry move the music there. Without this script the page still reads and plays.
(() => {
  const audio = document.getElementById("music");
  const timing = document.getElementById("timing");
  const text = document.getElementById("text");
  if (!audio || !timing || !text) return;
  const data = JSON.parse(timing.textContent);
  const words = text.getElementsByClassName("w");  // live, but the text never changes
  const colours = data.colours || [];
  const still = matchMedia("(prefers-reduced-motion: reduce)");
  const B = 64;  // intervals per block of the index below

  // Per track, intervals sorted by start. Notes may overlap, so a start found by binary search is
  // not enough: per block the latest end, and the latest end of all blocks up to it, tell how far
  // back a word can still sound, so a frame touches only blocks that hold one.
  const tracks = (data.tracks || []).map((tr) => {
    const on = Int32Array.from(tr.on), off = Int32Array.from(tr.off);
    const n = on.length, nb = Math.ceil(n / B);
    const blockEnd = new Int32Array(nb), upTo = new Int32Array(nb);
    for (let b = 0, run = -1; b < nb; b++) {
      let m = -1;
      for (let j = b * B, e = Math.min(n, j + B); j < e; j++) if (off[j] > m) m = off[j];
      blockEnd[b] = m;
      upTo[b] = run = Math.max(run, m);
    }
    return { w: Int32Array.from(tr.w), on, off, blockEnd, upTo };
  });

  // Adds to sounding (word -> list of tracks) the words of track k that sound at t.
  function collect(tr, k, t, sounding) {
    const { on, off, w, blockEnd, upTo } = tr;
    let lo = 0, hi = on.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (on[mid] <= t) lo = mid + 1; else hi = mid;
    }
    for (let b = Math.floor((lo - 1) / B); b >= 0 && upTo[b] > t; b--) {
      if (blockEnd[b] <= t) continue;
      for (let j = Math.min(lo, (b + 1) * B) - 1; j >= b * B; j--) {
        if (off[j] > t) {
          const ks = sounding.get(w[j]);
          if (!ks) sounding.set(w[j], [k]);
          else if (ks[ks.length - 1] !== k) ks.push(k);
        }
      }
    }
  }

  const tint = (c) => `color-mix(in srgb, ${c} 36%, transparent)`;
  function paint(el, ks) {
    const s = el.style;
    s.setProperty("--on", colours[ks[0]] || "");
    if (ks.length === 1) {
      s.removeProperty("background");  // the style's own tint and bar
      return;
    }
    // Several instruments: diagonal stripes of their tints, and a bar of their full colours.
    const step = 100 / ks.length;
    const bar = ks.map((k, i) => `${colours[k]} ${i * step}% ${(i + 1) * step}%`).join(",");
    const stripes = ks.map((k, i) => `${tint(colours[k])} ${i * 0.4}em ${(i + 1) * 0.4}em`).join(",");
    s.background = `linear-gradient(to right,${bar}) bottom/100% .2em no-repeat,` +
                   `repeating-linear-gradient(135deg,${stripes})`;
  }

  let lit = new Map();  // word -> "k,k" of the tracks lighting it now
  let lastT = NaN;
  let userScrolled = -Infinity;

  function update() {
    // Whole milliseconds, as in the timing data: a seek to a word's data-t lands on its start.
    // At the audio's end nothing sounds, whatever the last notes' times say (browsers do not
    // always call a seek to the end "ended").
    const end = audio.ended || audio.currentTime >= audio.duration;
    const t = end ? Infinity : Math.round(audio.currentTime * 1000);
    if (t === lastT) return;
    lastT = t;
    const sounding = new Map();
    tracks.forEach((tr, k) => collect(tr, k, t, sounding));
    let lead = -1;
    for (const i of sounding.keys()) if (i > lead) lead = i;
    // Read layout before any class changes, so a frame never forces a second layout.
    if (lead >= 0 && !audio.paused) follow(words[lead]);
    const next = new Map();
    for (const [i, ks] of sounding) {
      const key = ks.join();  // tracks are collected in order: one set, one key
      next.set(i, key);
      if (lit.get(i) === key || !words[i]) continue;
      paint(words[i], ks);
      words[i].classList.add("on");
    }
    for (const i of lit.keys()) {
      if (next.has(i) || !words[i]) continue;
      words[i].classList.remove("on");
      words[i].style.removeProperty("--on");
      words[i].style.removeProperty("background");
    }
    lit = next;
  }

  // Keeps the sounding word in view, but only once it leaves a comfortable band, and not for a
  // while after the reader scrolled away on purpose.
  let followed = null;
  function follow(el) {
    if (!el || el === followed || performance.now() - userScrolled < 4000) return;
    followed = el;
    const r = el.getBoundingClientRect(), h = innerHeight;
    if (r.top >= h * 0.15 && r.bottom <= h * 0.8) return;
    el.scrollIntoView({ block: "center", behavior: still.matches ? "auto" : "smooth" });
  }

  let frame = 0;
  function tick() {
    update();
    frame = audio.paused ? 0 : requestAnimationFrame(tick);
  }
  audio.addEventListener("play", () => { if (!frame) frame = requestAnimationFrame(tick); });
  for (const e of ["seeked", "seeking", "timeupdate", "pause", "ended", "loadedmetadata"]) {
    audio.addEventListener(e, update);
  }

  function play() {
    // A refused play (no gesture yet, no audio support) leaves the page as it is.
    const p = audio.play();
    if (p) p.catch(() => {});
  }
  function seek(el) {
    const s = parseFloat(el.dataset.t);
    if (!Number.isFinite(s)) return;
    audio.currentTime = s;
    update();
    play();
  }

  text.addEventListener("click", (e) => {
    const el = e.target.closest(".w");
    // A reader selecting text to copy it does not want the music to jump.
    if (el && !String(getSelection())) seek(el);
  });
  const contents = document.getElementById("contents");
  if (contents) {
    // The link still moves to its word; the music follows it.
    contents.addEventListener("click", (e) => {
      const a = e.target.closest("a[data-t]");
      if (a) seek(a);
    });
  }

  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const el = e.target;
    if (e.key === "Enter" && el.classList && el.classList.contains("w")) {
      e.preventDefault();
      seek(el);
    } else if (e.key === " ") {
      // The audio's own controls, links and form fields handle Space themselves.
      if (el.closest && el.closest("audio,a,button,input,select,textarea,[contenteditable]")) return;
      e.preventDefault();  // no page scroll
      if (e.repeat) return;
      if (audio.paused) play(); else audio.pause();
    } else if (/^(Page(Up|Down)|Arrow(Up|Down)|Home|End)$/.test(e.key)) {
      reader();
    }
  });
  function reader() {
    userScrolled = performance.now();
    followed = null;
  }
  addEventListener("wheel", reader, { passive: true });
  addEventListener("touchmove", reader, { passive: true });

  update();
})();
