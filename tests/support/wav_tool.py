#!/usr/bin/env python3
"""Reads WAV files with Python's wave module (an independent reader) and prints JSON.

  wav_tool.py info FILE WINDOW_SECONDS
      {"frames", "rate", "channels", "width", "rms": [RMS of each window, 0 to 1 of full scale]}
  wav_tool.py same PART WHOLE OFFSET_FRAMES
      {"part_frames", "whole_frames", "same": PART's samples are WHOLE's from OFFSET_FRAMES on,
       "first_difference": the first frame of PART that differs, or null}
  wav_tool.py notes MIDI
      {"length": seconds of the MIDI file at its tempo, "note_on_seconds": [when each note starts]}
      (read with mido)
Exit status 1 (and {"error": ...}) when a file is no WAV file the module reads.
"""
import array
import json
import sys
import wave


def read(path):
    with wave.open(path, "rb") as w:
        return w.getparams(), w.readframes(w.getnframes())


def info(path, window_seconds):
    params, data = read(path)
    if params.sampwidth != 2:
        raise ValueError("not 16-bit samples")
    samples = array.array("h", data)
    if sys.byteorder != "little":
        samples.byteswap()
    step = max(1, int(params.framerate * window_seconds)) * params.nchannels
    rms = []
    for start in range(0, len(samples), step):
        window = samples[start:start + step]
        total = sum(map(int.__mul__, window, window))
        rms.append((total / len(window)) ** 0.5 / 32768.0)
    return {"frames": params.nframes, "rate": params.framerate, "channels": params.nchannels,
            "width": params.sampwidth, "rms": rms}


def same(part_path, whole_path, offset):
    part_params, part = read(part_path)
    whole_params, whole = read(whole_path)
    size = part_params.nchannels * part_params.sampwidth
    stretch = whole[offset * size:offset * size + len(part)]
    first = None
    if stretch != part:
        first = next((i // size for i in range(min(len(part), len(stretch)))
                      if part[i] != stretch[i]), min(len(part), len(stretch)) // size)
    return {"part_frames": part_params.nframes, "whole_frames": whole_params.nframes,
            "same": stretch == part and part_params[:3] == whole_params[:3],
            "first_difference": first}


def notes(path):
    import mido

    midi = mido.MidiFile(path)
    now = 0.0
    starts = []
    for message in midi:  # merged tracks, times in seconds at the file's tempo
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            starts.append(now)
    return {"length": midi.length, "note_on_seconds": starts}


def main():
    try:
        if sys.argv[1] == "info":
            result = info(sys.argv[2], float(sys.argv[3]))
        elif sys.argv[1] == "notes":
            result = notes(sys.argv[2])
        else:
            result = same(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    except Exception as error:  # wave raises several types for malformed files
        print(json.dumps({"error": str(error)}))
        return 1
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
