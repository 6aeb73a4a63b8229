"""WAV reading (fluidsynth's float renders) and writing (our 16-bit assets).

The assets are written by hand rather than with a library so that the chunk
order is exactly `fmt `, `LIST`, `data` and nothing variable (no dates, no
peak chunks) ends up in the bytes.
"""
import struct

import numpy as np

RATE = 44100


def read_float(path):
    """Return (rate, frames x channels float64 array) from a RIFF/WAVE file."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError(f"{path}: not RIFF/WAVE")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        samples = np.frombuffer(data, "<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        samples = np.frombuffer(data, "<i2").astype(np.float64) / 32768.0
    elif tag == 0xFFFE and bits == 32:          # WAVE_FORMAT_EXTENSIBLE float
        samples = np.frombuffer(data, "<f4").astype(np.float64)
    else:
        raise ValueError(f"{path}: unsupported format tag {tag}/{bits} bit")
    return rate, samples.reshape(-1, channels)


def _info_chunk(info):
    body = b"INFO"
    for key, text in info:
        raw = text.encode("ascii") + b"\x00"
        body += key.encode("ascii") + struct.pack("<I", len(raw)) + raw
        if len(raw) & 1:
            body += b"\x00"
    return b"LIST" + struct.pack("<I", len(body)) + body


def to_pcm16(x):
    """Round to 16 bit with a deterministic clip (no dither: reproducible)."""
    q = np.round(np.asarray(x, np.float64) * 32767.0)
    return np.clip(q, -32768, 32767).astype("<i2")


def write_pcm16(path, x, info):
    """Write mono 16-bit 44.1 kHz PCM; info is a list of (INFO id, text)."""
    pcm = to_pcm16(x).tobytes()
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    lst = _info_chunk(info)
    data = b"data" + struct.pack("<I", len(pcm)) + pcm
    if len(pcm) & 1:
        data += b"\x00"
    body = b"WAVE" + fmt + lst + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
