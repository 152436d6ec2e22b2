#!/usr/bin/python3
"""MAT-file exchange with scipy.io, the independent peer of our MAT-file code.

  mat_interop.py check <dir>   checks the files our writers left in <dir>
  mat_interop.py write <dir>   writes the files our readers are tested on

The records and the waveform are fixtures shared with interop_test.cpp.
Exits non-zero, listing every mismatch, when a check fails.
"""
import os
import sys

import numpy as np
import scipy.io as sio

PARAMETER_FIELDS = [
    ("ParameterFileFormat_ID", "Jitter - Format 1.2"),
    ("jitterPeriodicEnable", 1.0),
    ("jitterMode", 2.0),
    ("jitterOc48Rate", 1.0),
    ("jitterOc192Rate", 3.0),
    ("jitterOc768Rate", 1.0),
    ("jitterRate", 400000.0),
    ("jitterPkPk", 1.5),
    ("jitterType", 4.0),
    ("jitterCustomRate", 1000000.0),
    ("jitterCustomPkPk", 0.25),
    ("jitterPkPkUnits", 2.0),
    ("jitterCustomFilename", "/data/jitter shape \u00fc.txt"),
    ("jitterCustomFileSize", 1000.0),
    ("jitterRandomEnable", 1.0),
    ("jitterRandomPkPk", 0.01),
    ("jitterRandomSeed", 12345.0),
    ("autoSigGenConfig", 1.0),
    ("sampleRate", 80000000.0),
    ("ProjectedLength", 20000.0),
    ("expRate", 5.0),
    ("OverSampling", 10.0),
    ("MirrorSpectrum", 0.0),
    ("format", 0.0),
    ("LastPath", ""),
]

SIGGEN_FIELDS = [
    ("Title", "JITTER_1"),
    ("Frequency", 2.5e9),
    ("Amplitude", -12.5),
    ("SamplingRate", 80000000.0),
    ("BBfilter", 3.0),
    ("Scaling", 70.0),
    ("ModAtten", 10.0),
    ("ModAttenAuto", 0.0),
    ("RFblanking", 1.0),
    ("ALC", 1.0),
    ("ArbRefSource", 0.0),
    ("MarkerPolarity", 1.0),
]

CONFIG = [
    ("type", "TCPIP"),
    ("GPIB", [("board", 0.0), ("primary", 19.0), ("secondary", -1.0)]),
    ("RS232", [("port", 1.0), ("baudrate", 9600.0), ("handshake", "Xon/Xoff")]),
    ("TCPIP", [("address", "192.168.0.7"), ("board", 0.0)]),
    ("BBGtype", "602"),
    ("LastParameterFilename", "/home/user/setup.mat"),
]

N = 1000
SAMPLE_RATE = 80e6


def waveform():
    """Exactly representable samples, so both sides agree to the bit."""
    k = np.arange(N)
    return ((k % 97) / 64.0 - 0.75) - 1j * ((k % 31) / 32.0)


errors = []


def expect(ok, what):
    if not ok:
        errors.append(what)


def whos(path):
    # Character dimensions as stored (whosmat drops the last one by default).
    return [(name, tuple(shape), cls)
            for name, shape, cls in sio.whosmat(path, chars_as_strings=False)]


def load(path, **options):
    """loadmat, told that 16-bit characters are UTF-16 code units, as MATLAB
    stores them (scipy decodes them with the system codec by default, which
    garbles anything outside ASCII)."""
    return sio.loadmat(path, uint16_codec="utf-16-le", **options)


def text_of(value):
    """Text of a char array as loadmat gives it (possibly empty)."""
    arr = np.asarray(value)
    if arr.size == 0:
        return ""
    return "".join(str(s) for s in arr.ravel())


def check_record(where, rec, fields):
    names = list(rec.dtype.names)
    expect(names == [n for n, _ in fields], f"{where}: field order {names}")
    for name, want in fields:
        if name not in names:
            continue
        got = rec[name][0, 0]
        if isinstance(want, str):
            expect(got.dtype.kind == "U", f"{where}.{name}: class {got.dtype}")
            expect(text_of(got) == want, f"{where}.{name}: {text_of(got)!r} != {want!r}")
            if want:
                expect(got.shape == (1,), f"{where}.{name}: shape {got.shape}")
        elif isinstance(want, list):
            expect(got.shape == (1, 1), f"{where}.{name}: shape {got.shape}")
            check_record(f"{where}.{name}", got, want)
        else:
            expect(got.dtype == np.float64, f"{where}.{name}: class {got.dtype}")
            expect(got.shape == (1, 1), f"{where}.{name}: shape {got.shape}")
            expect(got.size == 1 and got.ravel()[0] == want,
                   f"{where}.{name}: {got.ravel()} != {want}")


def check_parameter_file(path, written_as):
    expect(whos(path) == [("fileParameters", (1, 1), "struct"),
                          ("filename", (1, len(written_as)), "char"),
                          ("sigGenParameters", (1, 1), "struct")],
           f"{path}: variables {whos(path)}")
    m = load(path, mat_dtype=True)
    check_record("fileParameters", m["fileParameters"], PARAMETER_FIELDS)
    check_record("sigGenParameters", m["sigGenParameters"], SIGGEN_FIELDS)
    expect(text_of(m["filename"]) == written_as, f"filename {text_of(m['filename'])!r}")
    # ASCII texts need no codec at all.
    plain = sio.loadmat(path)
    expect(text_of(plain["fileParameters"]["ParameterFileFormat_ID"][0, 0]) == "Jitter - Format 1.2",
           "format identifier with scipy's defaults")


def check_config_file(path):
    expect(whos(path) == [("fileParameters", (1, 1), "struct")], f"{path}: {whos(path)}")
    m = load(path, mat_dtype=True)
    check_record("rfIOConfig", m["fileParameters"], CONFIG)


def check_samples(path, layout):
    w = waveform()
    m = load(path, mat_dtype=True)
    if layout == "ascii":
        expect(whos(path) == [("samples", (N, 2), "double")], f"{path}: {whos(path)}")
        s = m["samples"]
        expect(s.dtype == np.float64, f"{path}: dtype {s.dtype}")
        expect(np.array_equal(s[:, 0], w.real) and np.array_equal(s[:, 1], w.imag),
               f"{path}: sample values")
    else:
        expect(whos(path) == [("samples", (N, 1), "double")], f"{path}: {whos(path)}")
        s = load(path)["samples"]  # mat_dtype would cast the complex doubles to real
        expect(s.dtype == np.complex128, f"{path}: dtype {s.dtype}")
        expect(np.array_equal(s[:, 0], w), f"{path}: sample values")


def check_save_wave(path):
    expect(whos(path) == [("samplePoints", (1, 1), "double"), ("sampleRate", (1, 1), "double"),
                          ("wave", (2, N), "double")], f"{path}: {whos(path)}")
    m = load(path, mat_dtype=True)
    w = waveform()
    expect(m["samplePoints"][0, 0] == N, "samplePoints")
    expect(m["sampleRate"][0, 0] == SAMPLE_RATE, "sampleRate")
    expect(m["wave"].dtype == np.float64, f"wave dtype {m['wave'].dtype}")
    expect(np.array_equal(m["wave"][0], w.real) and np.array_equal(m["wave"][1], w.imag),
           "wave values")


def check_values(path):
    """Classes and shapes of the general value written by the host tests."""
    want = [("scalar", (1, 1), "double"), ("count", (1, 1), "int32"), ("bytes", (1, 3), "uint8"),
            ("flags", (2, 2), "logical"), ("iq", (1, 2), "single"), ("grid", (2, 3), "char"),
            ("greeting", (1, 5), "char"), ("big", (1, 1), "int64"), ("nothing", (0, 0), "double"),
            ("list", (2, 1), "cell"), ("people", (1, 2), "struct"), ("cube", (2, 2, 2), "double")]
    expect(whos(path) == want, f"{path}: {whos(path)}")
    m = load(path, mat_dtype=True)
    expect(m["count"][0, 0] == -7 and m["count"].dtype == np.int32, "count")
    expect(list(m["bytes"][0]) == [1, 2, 255], "bytes")
    expect(m["flags"].dtype == np.bool_ and m["flags"].tolist() == [[True, False], [False, True]],
           f"flags {m['flags']}")
    iq = load(path)["iq"]
    expect(iq.dtype == np.complex64 and iq[0, 1] == np.complex64(1.5 - 2j), f"iq {iq}")
    expect(list(m["grid"]) == ["abc", "def"], f"grid {m['grid']}")
    expect(text_of(m["greeting"]) == "Gr\u00fc\u00dfe", f"greeting {text_of(m['greeting'])!r}")
    expect(m["big"][0, 0] == 2**53 + 1, f"big {m['big']}")
    cell = m["list"]
    expect(text_of(cell[0, 0]) == "one" and cell[1, 0][0, 0] == 2.0, "list")
    people = m["people"]
    expect(list(people.dtype.names) == ["name", "age"], "people fields")
    expect(text_of(people[0, 1]["name"]) == "Bob" and people[0, 1]["age"][0, 0] == 41.0, "people")
    expect(m["cube"][1, 0, 1] == 6.0, f"cube {m['cube']}")  # column-major element 6


def check(directory):
    check_parameter_file(os.path.join(directory, "params.mat"),
                         os.path.join(directory, "params.mat"))
    check_config_file(os.path.join(directory, "rfIOConfig.mat"))
    check_samples(os.path.join(directory, "ascii.mat"), "ascii")
    check_samples(os.path.join(directory, "complex.mat"), "mat")
    check_save_wave(os.path.join(directory, "wave.txt"))
    check_values(os.path.join(directory, "values.mat"))


def as_dict(fields, integers=()):
    out = {}
    for name, value in fields:
        if isinstance(value, list):
            out[name] = as_dict(value)
        elif isinstance(value, str):
            out[name] = value
        elif name in integers:
            out[name] = np.int32(value)  # foreign writers use integer classes
        else:
            out[name] = np.float64(value)
    return out


def write(directory):
    params = {
        "fileParameters": as_dict(PARAMETER_FIELDS, integers=("jitterMode", "jitterRandomSeed")),
        "filename": "C:\\setups\\from scipy.mat",
        "sigGenParameters": as_dict(SIGGEN_FIELDS),
        "notes": np.array([[1.0, 2.0]]),
    }
    sio.savemat(os.path.join(directory, "params.mat"), params)
    sio.savemat(os.path.join(directory, "params_z.mat"), params, do_compression=True)
    sio.savemat(os.path.join(directory, "rfIOConfig.mat"), {"fileParameters": as_dict(CONFIG)})
    w = waveform()
    sio.savemat(os.path.join(directory, "ascii.mat"),
                {"samples": np.column_stack([w.real, w.imag])})
    sio.savemat(os.path.join(directory, "complex.mat"), {"samples": w.reshape(N, 1)})
    sio.savemat(os.path.join(directory, "wave.txt"),
                {"samplePoints": float(N), "sampleRate": SAMPLE_RATE,
                 "wave": np.vstack([w.real, w.imag])}, appendmat=False)
    people = np.zeros((1, 2), dtype=[("name", object), ("age", object)])
    people[0, 0] = ("Ann", 33.0)
    people[0, 1] = ("Bob", 41.0)
    cell = np.empty((2, 1), dtype=object)
    cell[0, 0] = "one"
    cell[1, 0] = np.array([[2.0]])
    sio.savemat(os.path.join(directory, "values.mat"), {
        "count": np.array([[-7]], dtype=np.int32),
        "bytes": np.array([[1, 2, 255]], dtype=np.uint8),
        "flags": np.array([[True, False], [False, True]]),
        "iq": np.array([[0.5 + 0j, 1.5 - 2j]], dtype=np.complex64),
        "grid": np.array(["abc", "def"]),
        "greeting": "Gr\u00fc\u00dfe",
        "big": np.array([[2**53 + 1]], dtype=np.int64),
        "list": cell,
        "people": people,
        "cube": np.arange(1.0, 9.0).reshape((2, 2, 2), order="F"),
    })


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("check", "write"):
        print(__doc__)
        return 2
    if sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        write(sys.argv[2])
    for e in errors:
        print("mismatch:", e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
