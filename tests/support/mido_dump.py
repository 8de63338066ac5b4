#!/usr/bin/env python3
"""Reads a MIDI file with mido (an independent parser) and prints it as JSON.

Output: {"type", "ticks_per_beat", "tracks": [{"name", "instrument", "events": [...]}]};
every event has its absolute time in ticks ("time"); a text event also has its bytes read as
UTF-8 ("utf8"; mido reads them as Latin-1). Exit status 1 when mido rejects the file.
"""
import json
import sys

import mido


def main() -> int:
    try:
        midi = mido.MidiFile(sys.argv[1])
    except Exception as error:  # mido raises several types for malformed files
        print(json.dumps({"error": str(error)}))
        return 1
    tracks = []
    for track in midi.tracks:
        now = 0
        events = []
        name = None
        instrument = None
        for msg in track:
            now += msg.time
            if msg.type == "track_name" and name is None:
                name = msg.name
            elif msg.type == "instrument_name" and instrument is None:
                instrument = msg.name
            event = {"type": msg.type, "time": now}
            for field in ("channel", "note", "velocity", "text", "name", "program", "control",
                          "value", "tempo", "numerator", "denominator", "clocks_per_click",
                          "notated_32nd_notes_per_beat", "key"):
                if hasattr(msg, field):
                    event[field] = getattr(msg, field)
            if "text" in event:
                event["utf8"] = event["text"].encode("latin1").decode("utf-8", "replace")
            events.append(event)
        tracks.append({"name": name, "instrument": instrument, "events": events})
    print(json.dumps({"type": midi.type, "ticks_per_beat": midi.ticks_per_beat,
                      "tracks": tracks}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
