#!/usr/bin/env python3
"""Reads a MusicXML score with xml.etree (independently of the writer) and prints JSON.

  score_check.py count SCORE            notes and lyrics per part
  score_check.py compare SCORE MIDI     also checks the score against the MIDI file (mido)
  score_check.py notation SCORE [TABLE] how each note is written (TABLE: a Markdown drum table)

count: {"parts": [{"name", "onsets", "lyrics": [...]}]}; an onset is a note that is not the
end of a tie (a chord of three notes counts three). compare adds to each part "groups" (the
keys struck at each onset, in time order, sorted), "midi_groups" the same from the MIDI track of
the same place, "midi_onsets" its distinct (time, key) note-ons (a key struck twice at once is
one note of a chord), "midi_note_ons" all of them, "max_onset_error_s", and at the top "score_end_s", "midi_end_s" (each the end of
the last note, played at the score's tempo and at the file's) and "errors": measures whose
durations do not add up, ties that do not meet, notes whose key cannot be told, rests and notes
shorter than a beat that cross a beat.
notation adds to each part "keys" (the key of every onset, in time order), "spellings" (for
each pitch class written, the distinct [step, alter] it is written as), "shared_letters" (the
letters that write more than one pitch class), "drums" (for each unpitched key, the distinct
[place, notehead, stem] it is written with) and "ties"; its "errors" also hold two drums of a
percussion part at one place with one notehead, and with TABLE, every drum whose place,
notehead or stem (a foot's down, a hand's up) is not the table's ("table_rows": the rows read). A table row reads
"| key | name | place | notehead | hand or foot |" (place as E4; "normal" for a plain head).
"""
import json
import sys
import xml.etree.ElementTree as ET

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def read_score(path):
    root = ET.parse(path).getroot()
    errors = []
    unpitched = {}
    names = {}
    for part in root.find("part-list").findall("score-part"):
        names[part.get("id")] = part.findtext("part-name")
        for midi in part.findall("midi-instrument"):
            key = midi.findtext("midi-unpitched")
            if key is not None:
                unpitched[midi.get("id")] = int(key) - 1
    tempo = None
    parts = []
    for part in root.findall("part"):
        divisions = None
        beats = beat_type = None
        now = 0  # in divisions
        notes = []  # (start, duration, key, tie_stop, tie_start, lyric)
        written = []  # (start, key, step, alter, place, notehead, stem): how each note is written
        last_start = 0
        for measure in part.findall("measure"):
            measure_start = now
            for element in measure:
                if element.tag == "attributes":
                    if element.findtext("divisions"):
                        divisions = int(element.findtext("divisions"))
                    time = element.find("time")
                    if time is not None:
                        beats = int(time.findtext("beats"))
                        beat_type = int(time.findtext("beat-type"))
                elif element.tag == "direction":
                    sound = element.find("sound")
                    if sound is not None and sound.get("tempo") and tempo is None:
                        tempo = float(sound.get("tempo"))
                elif element.tag == "sound" and element.get("tempo") and tempo is None:
                    tempo = float(element.get("tempo"))
                elif element.tag == "note":
                    if element.find("grace") is not None:
                        continue
                    duration = int(element.findtext("duration"))
                    chord = element.find("chord") is not None
                    start = last_start if chord else now
                    if not chord:
                        now += duration
                    last_start = start
                    rest = element.find("rest") is not None
                    beat = beat_of(divisions, beats, beat_type)
                    if beat and not chord and (rest or duration < beat) and \
                            crosses_beat(start - measure_start, duration, beat, rest):
                        errors.append("part %s measure %s: a %s of %d divisions at %d crosses a beat"
                                      % (part.get("id"), measure.get("number"),
                                         "rest" if rest else "note", duration,
                                         start - measure_start))
                    if rest:
                        continue
                    pitch = element.find("pitch")
                    if pitch is not None:
                        key = (int(pitch.findtext("octave")) + 1) * 12 + \
                            STEPS[pitch.findtext("step")] + int(float(pitch.findtext("alter") or 0))
                    else:
                        instrument = element.find("instrument")
                        key = unpitched.get(instrument.get("id")) if instrument is not None else None
                        if key is None:
                            errors.append("a note of part %s has no key" % part.get("id"))
                            key = -1
                    ties = [t.get("type") for t in element.findall("tie")]
                    lyric = element.find("lyric")
                    text = None
                    if lyric is not None:
                        text = "".join(lyric.find("text").itertext())
                    notes.append([start, duration, key, "stop" in ties, "start" in ties, text])
                    if pitch is not None:
                        written.append([start, key, pitch.findtext("step"),
                                        int(float(pitch.findtext("alter") or 0)), None, None, None])
                    else:
                        place = element.find("unpitched")
                        written.append([start, key, None, 0,
                                        place.findtext("display-step") + place.findtext("display-octave"),
                                        element.findtext("notehead") or "normal",
                                        element.findtext("stem")])
                elif element.tag == "backup":
                    now -= int(element.findtext("duration"))
                elif element.tag == "forward":
                    now += int(element.findtext("duration"))
            if divisions and beats:
                expected = divisions * 4 * beats // beat_type
                if now - measure_start != expected:
                    errors.append("part %s measure %s lasts %d divisions, not %d" % (
                        part.get("id"), measure.get("number"), now - measure_start, expected))
        # Every tie that starts meets a note of the same key where it ends, and the other way.
        starts = {}
        for n in notes:
            if n[4]:
                end = (n[0] + n[1], n[2])
                starts[end] = starts.get(end, 0) + 1
        # An excerpt (a part that starts after measure 1) shows notes held into it as tied.
        first = part.find("measure")
        excerpt = first is not None and first.get("number") != "1"
        for n in notes:
            if n[3]:
                at = (n[0], n[2])
                if excerpt and n[0] == 0 and starts.get(at, 0) == 0:
                    continue
                if starts.get(at, 0) == 0:
                    errors.append("part %s: a tie ends at %d on key %d where none starts" % (
                        part.get("id"), n[0], n[2]))
                else:
                    starts[at] -= 1
        for (at, key), left in starts.items():
            if left > 0:
                errors.append("part %s: a tie starts towards %d on key %d and ends nowhere" % (
                    part.get("id"), at, key))
        parts.append({"id": part.get("id"), "name": names.get(part.get("id")),
                      "divisions": divisions or 1, "notes": notes, "written": written})
    return {"tempo": tempo or 120.0, "parts": parts, "errors": errors}


def beat_of(divisions, beats, beat_type):
    """The beat in divisions: compound meters (6/8, 9/8, 12/8...) beat in dotted notes."""
    if not divisions or not beats:
        return None
    compound = beats > 3 and beats % 3 == 0 and beat_type >= 8
    return divisions * 4 * (3 if compound else 1) // beat_type


def crosses_beat(offset, duration, beat, rest):
    """A beat falls inside a note shorter than a beat, or inside a rest that does not both start
    and end on a beat (a whole-beat rest may stand for several beats)."""
    inside = (offset // beat + 1) * beat < offset + duration
    if not inside:
        return False
    return not rest or offset % beat != 0 or (offset + duration) % beat != 0


def onsets(notes):
    return [n for n in notes if not n[3]]


def groups_of(pairs):
    """The distinct keys struck at each time, in time order: a key struck twice at once is one
    note of a chord."""
    grouped = {}
    for time, key in pairs:
        grouped.setdefault(time, set()).add(key)
    return [[t, sorted(keys)] for t, keys in sorted(grouped.items())]


def read_drum_table(path):
    """{key: (place, notehead, limb)} from the Markdown table rows "| 35 | name | E4 | x | foot |"."""
    table = {}
    for line in open(path, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 5 and cells[0].isdigit() and cells[4] in ("hand", "foot"):
            table[int(cells[0])] = (cells[2], cells[3], cells[4])
    return table


def notation(part, table, errors):
    """How the part writes its notes: spellings of its pitches, places of its drums."""
    spellings = {}
    drums = {}
    for _, key, step, alter, place, head, stem in part["written"]:
        if step is not None:
            spelt = spellings.setdefault(key % 12, [])
            if [step, alter] not in spelt:
                spelt.append([step, alter])
        else:
            seen = drums.setdefault(key, [])
            if [place, head, stem] not in seen:
                seen.append([place, head, stem])
    letters = {}
    for pitch, spelt in spellings.items():
        for step, _ in spelt:
            letters.setdefault(step, set()).add(pitch)
    owner = {}
    for key, seen in sorted(drums.items()):
        for place, head, stem in seen:
            other = owner.setdefault((place, head), key)
            if other != key:
                errors.append("part %s: keys %d and %d are both written at %s with notehead %s" % (
                    part["id"], other, key, place, head))
            if table is not None and key in table:
                want_place, want_head, limb = table[key]
                want_stem = "down" if limb == "foot" else "up"
                if (place, head, stem) != (want_place, want_head, want_stem):
                    errors.append("part %s: key %d is written at %s, %s, stem %s; the table says "
                                  "%s, %s, stem %s" % (part["id"], key, place, head, stem,
                                                       want_place, want_head, want_stem))
    return {"keys": [n[2] for n in sorted(onsets(part["notes"]), key=lambda n: (n[0], n[2]))],
            "spellings": {str(p): s for p, s in sorted(spellings.items())},
            "shared_letters": sorted(l for l, p in letters.items() if len(p) > 1),
            "drums": {str(k): v for k, v in sorted(drums.items())},
            "ties": sum(1 for n in part["notes"] if n[3] or n[4])}


def main():
    mode, path = sys.argv[1], sys.argv[2]
    score = read_score(path)
    out = {"errors": score["errors"], "tempo": score["tempo"], "parts": []}
    for part in score["parts"]:
        struck = onsets(part["notes"])
        out["parts"].append({"name": part["name"], "onsets": len(struck),
                             "lyrics": [n[5] for n in struck if n[5] is not None]})
    if mode == "notation":
        table = read_drum_table(sys.argv[3]) if len(sys.argv) > 3 else None
        out["table_rows"] = len(table or {})
        for mine, part in zip(out["parts"], score["parts"]):
            mine.update(notation(part, table, out["errors"]))
    if mode == "compare":
        import mido
        midi = mido.MidiFile(sys.argv[3])
        micro = 500000
        for msg in midi.tracks[0]:
            if msg.type == "set_tempo":
                micro = msg.tempo
                break
        seconds_per_tick = micro / 1e6 / midi.ticks_per_beat
        midi_end = 0
        for i, track in enumerate(midi.tracks):
            now = 0
            struck = []
            for msg in track:
                now += msg.time
                if msg.type == "note_on" and msg.velocity > 0:
                    struck.append((now, msg.note))
                elif msg.type in ("note_off", "note_on"):
                    midi_end = max(midi_end, now)
            if i < len(out["parts"]):
                out["parts"][i]["midi_note_ons"] = len(struck)
                out["parts"][i]["midi_onsets"] = len(set(struck))
                out["parts"][i]["midi_groups"] = [keys for _, keys in groups_of(struck)]
                part = score["parts"][i]
                seconds_per_division = 60.0 / score["tempo"] / part["divisions"]
                mine = groups_of([(n[0], n[2]) for n in onsets(part["notes"])])
                out["parts"][i]["groups"] = [keys for _, keys in mine]
                theirs = groups_of(struck)
                error = 0.0
                for (t1, _), (t2, _) in zip(mine, theirs):
                    error = max(error, abs(t1 * seconds_per_division - t2 * seconds_per_tick))
                out["parts"][i]["max_onset_error_s"] = error
        score_end = 0.0
        for part in score["parts"]:
            seconds_per_division = 60.0 / score["tempo"] / part["divisions"]
            for n in part["notes"]:
                score_end = max(score_end, (n[0] + n[1]) * seconds_per_division)
        out["score_end_s"] = score_end
        out["midi_end_s"] = midi_end * seconds_per_tick
    print(json.dumps(out))


if __name__ == "__main__":
    main()
