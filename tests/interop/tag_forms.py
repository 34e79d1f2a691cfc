"""The forms real taggers give a tag, and what the library keeps of each.

Two halves, written from the documented rules rather than from the
library's code: making inputs (unsynchronisation, 2.4 frame flags) out of
tags that outside taggers wrote, and the frames the library must write for a
tag it takes over, each in its version 2.3 form (with the dates that 2.3
readers look for, and 2.2 frames under their 2.3 ids).
"""

import re
import struct

FRAME_ID = re.compile(rb"[A-Z0-9]{4}\Z")

# 2.4 format flags.
GROUPING, COMPRESSION, ENCRYPTION, UNSYNCHRONISATION, DATA_LENGTH = 0x40, 0x08, 0x04, 0x02, 0x01


def decode_synchsafe(field):
    """The library's decoding: every bit of every byte, combined by OR."""
    b3, b2, b1, b0 = field
    return (b3 << 21) | (b2 << 14) | (b1 << 7) | b0


def to_synchsafe(value):
    return bytes(((value >> shift) & 0x7F) for shift in (21, 14, 7, 0))


def unsynchronise(data):
    """A zero behind every FF that is followed by 00, by three set top bits or by nothing."""
    out = bytearray()
    for i, byte in enumerate(data):
        out.append(byte)
        if byte == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] & 0xE0 == 0xE0):
            out.append(0)
    return bytes(out)


def resynchronise(data):
    return data.replace(b"\xff\x00", b"\xff")


# --- making inputs -------------------------------------------------------------

def split_tag(data):
    """(major, flags, frames as (id, flags, data), padding length, audio) of a
    tag without an extended header, as a tagger wrote it."""
    assert data[:3] == b"ID3" and not data[5] & 0x40, "a tag without an extended header expected"
    major, end = data[3], 10 + decode_synchsafe(data[6:10])
    frames, offset = [], 10
    while offset + 10 <= end and data[offset:offset + 4] != b"\0\0\0\0":
        field = data[offset + 4:offset + 8]
        size = struct.unpack(">I", field)[0] if major == 3 else decode_synchsafe(field)
        frames.append((data[offset:offset + 4], data[offset + 8:offset + 10], data[offset + 10:offset + 10 + size]))
        offset += 10 + size
    return major, data[5], frames, end - offset, data[end:]


def render(major, flags, frames, padding, audio):
    body = b"".join(frame_id + (struct.pack(">I", len(payload)) if major == 3 else to_synchsafe(len(payload)))
                    + frame_flags + payload for frame_id, frame_flags, payload in frames)
    body += b"\0" * padding
    return b"ID3" + bytes([major, 0, flags]) + to_synchsafe(len(body)) + body + audio


def unsynchronised_as_a_whole(data):
    """A 2.3 tag rewritten with every byte after its header unsynchronised."""
    major, flags, frames, padding, audio = split_tag(data)
    assert major == 3
    plain = render(3, flags, frames, padding, b"")
    body = unsynchronise(plain[10:])
    return b"ID3" + bytes([3, 0, flags | 0x80]) + to_synchsafe(len(body)) + body + audio


def with_frame_flags(data, format_flags, group_id=0x11, tag_unsynchronised=False):
    """A 2.4 tag whose frames all carry `format_flags` (grouping, unsynchronisation,
    data length indicator), their data laid out as those flags say."""
    major, flags, frames, padding, audio = split_tag(data)
    assert major == 4
    out = []
    for frame_id, frame_flags, payload in frames:
        stored = unsynchronise(payload) if format_flags & UNSYNCHRONISATION or tag_unsynchronised else payload
        prefix = bytes([group_id]) if format_flags & GROUPING else b""
        if format_flags & DATA_LENGTH:
            prefix += to_synchsafe(len(payload))
        out.append((frame_id, bytes([frame_flags[0], format_flags]), prefix + stored))
    return render(4, flags | (0x80 if tag_unsynchronised else 0), out, padding, audio)


def with_footer(data):
    """A 2.4 tag given the footer flag and the footer it announces: "3DI",
    then the header's version, flags and size, behind the frames."""
    assert data[:4] == b"ID3\x04"
    end = 10 + decode_synchsafe(data[6:10])
    header = data[:5] + bytes([data[5] | 0x10]) + data[6:10]
    return header + data[10:end] + b"3DI" + header[3:] + data[end:]


def footer_length(data, end):
    """10 when a 2.4 tag's footer, as its header announces it, stands at `end`."""
    footer = data[end:end + 10]
    if data[3] == 4 and data[5] & 0x10 and len(footer) == 10 and footer[:3] == b"3DI" \
            and footer[3:5] == data[3:5] and footer[6:10] == data[6:10]:
        return 10
    return 0


# --- what the library keeps ---------------------------------------------------

def _walk(area, synchsafe_sizes):
    """The frames of a walk and whether it was clean: every id a frame id, and
    an end at the area's end, at four zero bytes or in fewer than 10 zeros."""
    frames, offset, clean = [], 0, True
    while offset < len(area):
        rest = area[offset:]
        if len(rest) < 10:
            return frames, clean and rest == b"\0" * len(rest)
        if rest[:4] == b"\0\0\0\0":
            return frames, clean
        size = decode_synchsafe(rest[4:8]) if synchsafe_sizes else struct.unpack(">I", rest[4:8])[0]
        if size > len(rest) - 10:
            return frames, False
        clean = clean and FRAME_ID.match(rest[:4]) is not None
        frames.append((rest[:4], rest[8:10], rest[10:10 + size]))
        offset += 10 + size
    return frames, clean


class KeptAsRead(tuple):
    """A 2.4 frame that 2.3 has no form for, kept in its 2.4 form, flags
    included: nothing reads its content, which 2.3's flags would misread."""


def version23_form(frame, tag_unsynchronised):
    frame_id, (status, fmt), data = frame
    if status == 0 and fmt == 0 and not tag_unsynchronised:
        return frame
    if fmt & COMPRESSION and not fmt & DATA_LENGTH:
        return KeptAsRead(frame)
    if fmt & UNSYNCHRONISATION or tag_unsynchronised:
        data = resynchronise(data)
    announced = (1 if fmt & GROUPING else 0) + (1 if fmt & ENCRYPTION else 0) + (4 if fmt & DATA_LENGTH else 0)
    if announced > len(data):
        return KeptAsRead(frame)
    at = 0
    group = method = b""
    if fmt & GROUPING:
        group, at = data[at:at + 1], at + 1
    if fmt & ENCRYPTION:
        method, at = data[at:at + 1], at + 1
    length = b""
    if fmt & DATA_LENGTH:
        length, at = struct.pack(">I", decode_synchsafe(data[at:at + 4])), at + 4
    new_format = (0x80 if fmt & COMPRESSION else 0) | (0x40 if fmt & ENCRYPTION else 0) | (0x20 if fmt & GROUPING else 0)
    new_data = (length if fmt & COMPRESSION else b"") + method + group + data[at:]
    return frame_id, bytes([(status & 0x70) << 1, new_format]), new_data


# The 2.2 frames that 2.3 has, from the two standards, and the 3-character
# ids later taggers added; all but PIC carry their payload unchanged. CRM
# (an encrypted frame wrapping others) has no 2.3 form.
VERSION22_IDS = {
    old.encode(): new.encode() for old, new in (
        ("BUF", "RBUF"), ("CNT", "PCNT"), ("COM", "COMM"), ("CRA", "AENC"), ("EQU", "EQUA"), ("ETC", "ETCO"),
        ("GEO", "GEOB"), ("IPL", "IPLS"), ("LNK", "LINK"), ("MCI", "MCDI"), ("MLL", "MLLT"), ("PIC", "APIC"),
        ("POP", "POPM"), ("REV", "RVRB"), ("RVA", "RVAD"), ("SLT", "SYLT"), ("STC", "SYTC"), ("TAL", "TALB"),
        ("TBP", "TBPM"), ("TCM", "TCOM"), ("TCO", "TCON"), ("TCR", "TCOP"), ("TDA", "TDAT"), ("TDY", "TDLY"),
        ("TEN", "TENC"), ("TFT", "TFLT"), ("TIM", "TIME"), ("TKE", "TKEY"), ("TLA", "TLAN"), ("TLE", "TLEN"),
        ("TMT", "TMED"), ("TOA", "TOPE"), ("TOF", "TOFN"), ("TOL", "TOLY"), ("TOR", "TORY"), ("TOT", "TOAL"),
        ("TP1", "TPE1"), ("TP2", "TPE2"), ("TP3", "TPE3"), ("TP4", "TPE4"), ("TPA", "TPOS"), ("TPB", "TPUB"),
        ("TRC", "TSRC"), ("TRD", "TRDA"), ("TRK", "TRCK"), ("TSI", "TSIZ"), ("TSS", "TSSE"), ("TT1", "TIT1"),
        ("TT2", "TIT2"), ("TT3", "TIT3"), ("TXT", "TEXT"), ("TXX", "TXXX"), ("TYE", "TYER"), ("UFI", "UFID"),
        ("ULT", "USLT"), ("WAF", "WOAF"), ("WAR", "WOAR"), ("WAS", "WOAS"), ("WCM", "WCOM"), ("WCP", "WCOP"),
        ("WPB", "WPUB"), ("WXX", "WXXX"),
        # later taggers
        ("TCP", "TCMP"), ("TS2", "TSO2"), ("TSA", "TSOA"), ("TSC", "TSOC"), ("TSP", "TSOP"), ("TST", "TSOT"),
        ("GP1", "GRP1"), ("MVN", "MVNM"), ("MVI", "MVIN"), ("PCS", "PCST"), ("TCT", "TCAT"), ("TDR", "TDRL"),
        ("TDS", "TDES"), ("TID", "TGID"), ("TKW", "TKWD"), ("WFD", "WFED"))
}
IMAGE_FORMATS = {b"PNG": b"image/png", b"JPG": b"image/jpeg", b"-->": b"-->"}


def mime_type_for_image_format(image_format):
    return IMAGE_FORMATS.get(image_format, b"image/" + image_format.lower())


def _version22_picture(payload):
    """A PIC payload as APIC: its 3-character image format as a MIME type."""
    if len(payload) < 5 or 0 in payload[1:4]:
        return None
    return payload[:1] + mime_type_for_image_format(payload[1:4]) + b"\0" + payload[4:]


def _version22_frames(area):
    """The 2.3 forms of a 2.2 frame area, or None when any frame has none."""
    frames, offset = [], 0
    while offset < len(area):
        rest = area[offset:]
        if rest[0] == 0:
            return frames if rest.count(0) == len(rest) else None
        frame_id = VERSION22_IDS.get(rest[:3])
        if len(rest) < 6 or frame_id is None:
            return None
        size = int.from_bytes(rest[3:6], "big")
        if size > len(rest) - 6:
            return None
        payload = rest[6:6 + size]
        if frame_id == b"APIC":
            payload = _version22_picture(payload)
            if payload is None:
                return None
        frames.append((frame_id, b"\0\0", payload))
        offset += 6 + size
    return frames


TIMESTAMP = re.compile(rb"(\d{4})(?:-(\d\d)(?:-(\d\d)(?:T(\d\d)(?::(\d\d)(?::(\d\d))?)?)?)?)?\Z")


def _first_ascii_value(frame):
    frame_id, (_, fmt), data = frame
    if isinstance(frame, KeptAsRead) or fmt & 0xC0:  # 2.3 compression, encryption
        return None
    if fmt & 0x20:
        data = data[1:]
    if not data:
        return None
    encoding, text = data[0], data[1:]
    if encoding in (0, 3):
        value = text.split(b"\0")[0]
    elif encoding in (1, 2):
        codec = "utf-16-be"
        if encoding == 1:
            # Without a byte order mark: little-endian, as the taggers that leave it out write it.
            codec = "utf-16-be" if text[:2] == b"\xfe\xff" else "utf-16-le"
            text = text[2:] if text[:2] in (b"\xff\xfe", b"\xfe\xff") else text
        units = text[:len(text) // 2 * 2].decode(codec, errors="replace")
        value = units.split("\0")[0].encode("utf-8")
    else:
        return None
    return value if all(byte < 0x80 for byte in value) else None


def _timestamp(value):
    """(yyyy, DDMM or None, HHMM or None) of a 2.4 timestamp, or None."""
    match = TIMESTAMP.match(value) if value is not None else None
    if not match:
        return None
    year, month, day, hour, minute, second = (int(g) if g is not None else None for g in match.groups())
    if month is not None and not 1 <= month <= 12:
        return None
    if day is not None:
        leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
        days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
        if not 1 <= day <= days:
            return None
    if (hour is not None and hour > 23) or (minute is not None and minute > 59) or \
            (second is not None and second > 59):
        return None
    g = match.groups()
    return g[0], (g[2] + g[1]) if day is not None else None, (g[3] + g[4]) if minute is not None else None


def with_version23_dates(frames):
    """The frames with TYER, TDAT and TIME behind TDRC (when there is no
    TYER) and TORY behind TDOR (when there is no TORY), in ISO-8859-1."""
    frames = list(frames)
    for source, guard, ids in ((b"TDRC", b"TYER", (b"TYER", b"TDAT", b"TIME")), (b"TDOR", b"TORY", (b"TORY",))):
        ids_present = {frame[0] for frame in frames}
        at = next((i for i, frame in enumerate(frames) if frame[0] == source), None)
        if at is None or guard in ids_present:
            continue
        stamp = _timestamp(_first_ascii_value(frames[at]))
        if stamp is None:
            continue
        for frame_id, digits in zip(ids, stamp):
            if digits is not None and frame_id not in ids_present:
                at += 1
                frames.insert(at, (frame_id, b"\0\0", b"\0" + digits))
    return frames


# --- text that 2.3 readers can read ---------------------------------------

# The fields behind the encoding byte of the frames that have one, from the
# 2.3 standard: "L" ISO-8859-1 with its zero, a digit that many fixed bytes,
# "S" a string in the frame's encoding with its terminator, "V" a text
# frame's value (several in 2.4), "X" text to the end, "Y" synchronised text,
# "B" bytes to the end.
ENCODED_LAYOUTS = {
    b"TXXX": "SV", b"WXXX": "SB", b"COMM": "3SX", b"USLT": "3SX", b"USER": "3X", b"SYLT": "32SY",
    b"APIC": "L1SB", b"GEOB": "LSSB", b"OWNE": "L8X", b"COMR": "L8L1SSB", b"IPLS": "X",
    # 2.4's involved people and musicians: role and name pairs, as IPLS holds them.
    b"TIPL": "X", b"TMCL": "X",
}


def _layout(frame_id):
    return ENCODED_LAYOUTS.get(frame_id, "V" if frame_id[:1] == b"T" else None)


def _split_string(encoding, data, at):
    """(text bytes, where the terminator starts or None) of the string at `at`."""
    if encoding in (1, 2):
        for i in range(at, len(data) - 1, 2):
            if data[i:i + 2] == b"\0\0":
                return data[at:i], i
        return data[at:], None
    end = data.find(b"\0", at)
    return (data[at:], None) if end < 0 else (data[at:end], end)


def _decode(encoding, raw):
    if encoding == 0:
        return raw.decode("latin-1")
    if encoding == 3:
        return raw.decode("utf-8")  # strict: ill-formed UTF-8 raises
    if len(raw) % 2:
        raise ValueError("an odd byte")
    # strict: a surrogate without its partner raises
    if raw[:2] == b"\xff\xfe":
        return raw[2:].decode("utf-16-le")
    if raw[:2] == b"\xfe\xff":
        return raw[2:].decode("utf-16-be")
    return raw.decode("utf-16-le" if encoding == 1 else "utf-16-be")


def _encode(encoding, text):
    return text.encode("latin-1") if encoding == 0 else b"\xff\xfe" + text.encode("utf-16-le")


def version23_text(frame, several_values):
    """A frame with its text in encoding 0 or 1 (2 and 3 become 1), a 2.4
    text frame's values joined with "/"; as it stands when its layout is not
    known or its text cannot be decoded."""
    frame_id, flags, data = frame
    layout = _layout(frame_id)
    if layout is None or isinstance(frame, KeptAsRead) or flags[1] & 0xC0:  # compressed, encrypted
        return frame
    prefix, content = (data[:1], data[1:]) if flags[1] & 0x20 else (b"", data)
    if not content or content[0] > 3:
        return frame
    encoding = content[0]
    target = 1 if encoding in (2, 3) else encoding
    join = several_values and "V" in layout
    if target == encoding and not join:
        return frame
    terminator = b"\0\0" if target == 1 else b"\0"
    width = 2 if encoding in (1, 2) else 1
    out, at = bytes([target]), 1
    try:
        for field in layout:
            if field == "L":
                end = content.find(b"\0", at)
                if end < 0:
                    return frame
                out, at = out + content[at:end + 1], end + 1
            elif field.isdigit():
                if len(content) - at < int(field):
                    return frame
                out, at = out + content[at:at + int(field)], at + int(field)
            elif field == "S" or field == "Y":
                while True:
                    raw, end = _split_string(encoding, content, at)
                    if end is None:
                        return frame
                    out, at = out + _encode(target, _decode(encoding, raw)) + terminator, end + width
                    if field == "S":
                        break
                    if len(content) - at < 4:
                        return frame
                    out, at = out + content[at:at + 4], at + 4
                    if at == len(content):
                        break
            elif field in "VX":
                values, ended = [], False
                while at < len(content):
                    raw, end = _split_string(encoding, content, at)
                    values.append(_decode(encoding, raw))
                    ended, at = end is not None, (end + width if end is not None else len(content))
                if field == "V" and join and values:
                    values = ["/".join(values)]
                for i, value in enumerate(values):
                    out += _encode(target, value)
                    if i + 1 < len(values) or ended:
                        out += terminator
            elif field == "B":
                out, at = out + content[at:], len(content)
        out += content[at:]
    except (UnicodeError, ValueError):
        return frame
    return (frame_id, flags, prefix + out) if out != content else frame


# --- an ID3v1 tag's fields ---------------------------------------------------

def id3v1_frames(data):
    """The frames a new tag gets from the ID3v1 tag at the end of `data`."""
    v1 = data[-128:]
    if len(data) < 128 or v1[:3] != b"TAG":
        return []

    def field(raw):
        return raw.split(b"\0")[0].rstrip(b" ")

    has_track = v1[125] == 0 and v1[126] != 0
    comment = field(v1[97:125] if has_track else v1[97:127])
    frames = [(b"TIT2", field(v1[3:33])), (b"TPE1", field(v1[33:63])), (b"TALB", field(v1[63:93])),
              (b"TYER", field(v1[93:97]))]
    out = [(frame_id, b"\0\0", b"\0" + text) for frame_id, text in frames if text]
    if comment:
        out.append((b"COMM", b"\0\0", b"\0eng\0" + comment))
    if has_track:
        out.append((b"TRCK", b"\0\0", b"\0" + str(v1[126]).encode()))
    if v1[127] != 255:
        out.append((b"TCON", b"\0\0", b"\0(" + str(v1[127]).encode() + b")"))
    return out


def taken_over(data):
    """(frames in their 2.3 form, audio) of the tag the library takes over,
    or None when it takes none over."""
    if len(data) < 10 or data[:3] != b"ID3" or data[3] not in (2, 3, 4):
        return None
    major, flags = data[3], data[5]
    end = 10 + decode_synchsafe(data[6:10])
    if len(data) < end:
        return None
    if major == 2:
        if flags & 0x40:  # compressed
            return None
        area = resynchronise(data[10:end]) if flags & 0x80 else data[10:end]
        frames = _version22_frames(area)
        return ([version23_text(frame, False) for frame in frames], data[end:]) if frames is not None else None
    content = data[10:end]
    if major == 3 and flags & 0x80:
        content = resynchronise(content)
    start = 0
    if flags & 0x40 and len(content) >= 4:
        extended = decode_synchsafe(content[:4])
        if extended:
            start = extended + (4 if major == 3 else 0)
        # The flag set by mistake: a frame id right behind the header.
        if start >= len(content) and FRAME_ID.match(content[:4]):
            start = 0
    area = content[start:]
    frames, clean = _walk(area, synchsafe_sizes=(major == 4))
    if major == 4:
        if not clean:
            plain_frames, plain_clean = _walk(area, synchsafe_sizes=False)
            if plain_clean:
                frames = plain_frames
        frames = with_version23_dates(version23_form(frame, flags & 0x80) for frame in frames)
    frames = [version23_text(frame, major == 4) for frame in frames]
    return frames, data[end + footer_length(data, end):]
