#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed is a small input of our own: sound examples of each format, and the hostile inputs
that once broke a reader (kept so that the replay under the sanitizers guards against their
return). Run it again after adding a seed here; the files are committed.
"""
import os
import plistlib
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- Property lists ----

def binary_arrays(children):
    """A binary property list of arrays: object i refers to children[i]."""
    ref_size = 1 if len(children) <= 0xFF else 2 if len(children) <= 0xFFFF else 4
    data = bytearray(b"bplist00")
    offsets = []
    for refs in children:
        offsets.append(len(data))
        if len(refs) < 15:
            data += bytes([0xA0 | len(refs)])
        else:
            data += bytes([0xAF, 0x12]) + struct.pack(">I", len(refs))
        for ref in refs:
            data += ref.to_bytes(ref_size, "big")
    table = len(data)
    offset_size = 1 if table <= 0xFF else 2 if table <= 0xFFFF else 4
    for offset in offsets:
        data += offset.to_bytes(offset_size, "big")
    data += bytes(6) + bytes([offset_size, ref_size]) + struct.pack(">QQQ", len(children), 0, table)
    return bytes(data)


def shared_chain(levels):
    """The top refers to every link of a chain from the bottom up: a shallow walk, a deep tree."""
    objects = [[] for _ in range(levels + 1)]
    objects[0] = list(range(levels, 0, -1))
    for link in range(1, levels):
        objects[link] = [link + 1]
    return objects


def property_lists():
    sample = {
        "Version": "3.0.0", "negative": -42, "real": 0.1, "yes": True, "data": b"\x00\x01\xff",
        "nested": [{"a": [1, 2.5, "three"]}, []], "Größe": "naïve <&> 😀",
        "uid": plistlib.UID(12),
    }
    write("property_list", "sample.bplist", plistlib.dumps(sample, fmt=plistlib.FMT_BINARY))
    del sample["uid"]  # the XML form has no UID of its own
    write("property_list", "sample.xml", plistlib.dumps(sample, fmt=plistlib.FMT_XML))
    write("property_list", "shared-chain-512.bplist", binary_arrays(shared_chain(512)))
    write("property_list", "shared-chain-23000.bplist", binary_arrays(shared_chain(23000)))
    write("property_list", "lattice-2-40.bplist", binary_arrays([[i + 1, i + 1] for i in range(40)] + [[]]))
    write("property_list", "self-reference.bplist", binary_arrays([[0]]))
    write("property_list", "deep.xml", "<plist>" + "<array>" * 2000 + "</array>" * 2000 + "</plist>")
    write("property_list", "ill-formed-utf8.xml",
          b"<plist><dict><key>k\xc0</key><string>a\xff\xed\xa0\x80</string></dict></plist>")
    write("property_list", "non-characters.xml",
          "<plist><array><string>&#xFFFE;&#xFFFF;\uFFFD</string><string>&#1;&#0;</string></array></plist>")
    write("property_list", "nul-in-string.bplist", plistlib.dumps(["a\0b", "\u00e4\0"], fmt=plistlib.FMT_BINARY))
    nul_key = bytearray(plistlib.dumps({"kx": 1}, fmt=plistlib.FMT_BINARY))
    nul_key[nul_key.index(b"kx") + 1] = 0
    write("property_list", "nul-in-key.bplist", bytes(nul_key))


# ---- Keyed archives ----

def color_archive(components, space=1, key="NSRGB"):
    objects = ["$null", {"NSColorSpace": space, key: components, "$class": plistlib.UID(2)},
               {"$classname": "NSColor", "$classes": ["NSColor", "NSObject"]}]
    return {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": plistlib.UID(1)},
            "$objects": objects}


def keyed_archives():
    write("keyed_archive", "rgb.bplist", plistlib.dumps(color_archive(b"0.25 0.5 0.75 0.5\0"),
                                                         fmt=plistlib.FMT_BINARY))
    write("keyed_archive", "white.bplist", plistlib.dumps(color_archive(b"0.5\0", 3, "NSWhite"),
                                                           fmt=plistlib.FMT_BINARY))
    write("keyed_archive", "cmyk.bplist", plistlib.dumps(color_archive(b"0 1 0 0\0", 5, "NSCMYK"),
                                                          fmt=plistlib.FMT_BINARY))
    write("keyed_archive", "nan-components.bplist", plistlib.dumps(color_archive(b"nan inf -inf\0"),
                                                                    fmt=plistlib.FMT_BINARY))
    looping = color_archive(b"0 0 0\0")
    looping["$top"]["root"] = plistlib.UID(7)
    write("keyed_archive", "root-out-of-range.bplist", plistlib.dumps(looping, fmt=plistlib.FMT_BINARY))
    write("keyed_archive", "shared-chain-23000.bplist", binary_arrays(shared_chain(23000)))


# ---- Typedstream ----

class TypedStream:
    def __init__(self):
        self.data = bytearray([0x04, 0x0B]) + b"streamtyped" + bytes([0x81]) + struct.pack("<H", 1000)

    def raw(self, *values):
        self.data += bytes(values)
        return self

    def new_string(self, text):
        text = text.encode()
        if len(text) < 128:
            self.data += bytes([0x84, len(text)]) + text
        else:
            self.data += bytes([0x84, 0x82]) + struct.pack("<I", len(text)) + text
        return self

    def real(self, value):
        self.data += bytes([0x83]) + struct.pack("<f", value)
        return self

    def color_object_start(self):
        self.new_string("@").raw(0x84, 0x84).new_string("NSColor").raw(0x00, 0x84)
        return self.new_string("NSObject").raw(0x00, 0x85)


def typed_streams():
    rgb = TypedStream().color_object_start()
    rgb.new_string("c").raw(0x01).new_string("ffff").real(0.25).real(0.5).real(0.75).real(1.0).raw(0x86)
    write("typed_stream", "rgb.typedstream", rgb.data)
    costly = TypedStream().color_object_start()
    costly.new_string("[60000" + "{}" * 20000 + "c]")
    costly.data += bytes([0x01]) * 60000 + bytes([0x86])
    write("typed_stream", "empty-structures.typedstream", costly.data)
    # The same in 2 KB: 400,000 characters of type for 2,000 bytes of values, refused by size.
    small = TypedStream().color_object_start()
    small.new_string("[2000" + "{}" * 100 + "c]")
    small.data += bytes([0x01]) * 2000 + bytes([0x86])
    write("typed_stream", "empty-structures-2000-of-100.typedstream", small.data)
    far = TypedStream().raw(0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)
    write("typed_stream", "reference-at-the-top-of-the-range.typedstream", far.data)
    deep = TypedStream().color_object_start().new_string("[1" * 100 + "i" + "]" * 100).raw(0x01, 0x86)
    write("typed_stream", "deep-arrays.typedstream", deep.data)
    expanding = TypedStream().color_object_start().new_string("*").raw(0x84, 0x82)
    expanding.data += struct.pack("<I", 4096) + b"x" * 4096 + bytes([0x95, 0x96]) * 2000 + bytes([0x86])
    write("typed_stream", "shared-string-expansion.typedstream", expanding.data)


# ---- Images ----

def png(width, height, rows=None):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    if rows is None:
        rows = b"".join(b"\x00" + b"\xff\x00\x00\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def flat_png_bomb(side, interlaced=False):
    """A valid 1-bit grey PNG of side x side black pixels, deflated at zlib's best: a small file
    that holds a huge bitmap (8,000 x 8,000 pixels in 8 KB)."""
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    # Adam7 passes: (first column, first row, column step, row step); one pass when not interlaced.
    passes = ([(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
              if interlaced else [(0, 0, 1, 1)])
    packer = zlib.compressobj(9)
    data = b""
    for x0, y0, dx, dy in passes:
        width = (side - x0 + dx - 1) // dx
        height = (side - y0 + dy - 1) // dy
        if width and height:
            row = b"\x00" * (1 + (width + 7) // 8)
            for _ in range(height):
                data += packer.compress(row)
    data += packer.flush()
    header = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


MINIMAL_PDF = b"""%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] /Contents 4 0 R >> endobj
4 0 obj << /Length 26 >> stream
1 0 0 rg 0 0 10 10 re f
endstream endobj
trailer << /Root 1 0 R >>
%%EOF
"""


def form_fan_out_pdf(depth, fan, object_end=b"\nendobj\n"):
    """A PDF page that draws form F0; each form draws the next `fan` times, the last of `depth` fills a
    square: fan^(depth-1) squares in a few kilobytes. `object_end` follows each object."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               b"/Resources << /XObject << /F0 5 0 R >> >> >>"]
    content = b"q 2 0 0 2 0 0 cm /F0 Do Q\n"
    objects.append(b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content))
    for level in range(depth):
        if level + 1 < depth:
            body = b"".join(b"q 0.5 0 0 0.5 %d %d cm /F%d Do Q\n" % (i % 4 * 25, i // 4 * 25, level + 1)
                            for i in range(fan))
            resources = b"/Resources << /XObject << /F%d %d 0 R >> >> " % (level + 1, level + 6)
        else:
            body, resources = b"0 0 1 rg 0 0 100 100 re f\n", b""
        objects.append(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] %s/Length %d >>\nstream\n%sendstream"
                       % (resources, len(body), body))
    return assembled_pdf(objects, object_end)


def image_bomb_pdf(width, height, bits=1, sizes_in_object_stream=False):
    """A PDF page drawing one grey picture of width x height, all black, deflated: 20000 x 20000 of
    1 bit is some 50 KB that poppler would decode to 400 million pixels. Its sizes may sit in a
    deflated object stream (objects 6 and 7 of stream 8), referred to by the picture."""
    row = b"\0" * ((width * bits + 7) // 8)
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    content = b"q 200 0 0 200 0 0 cm /Im0 Do Q\n"
    sizes = (b"6 0 R", b"7 0 R") if sizes_in_object_stream else (b"%d" % width, b"%d" % height)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               b"/Resources << /XObject << /Im0 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content),
               b"<< /Type /XObject /Subtype /Image /Width %s /Height %s /ColorSpace /DeviceGray "
               b"/BitsPerComponent %d /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
               % (sizes[0], sizes[1], bits, len(data), data)]
    if sizes_in_object_stream:
        header = b"6 0 7 6 "
        body = zlib.compress(header + b"%d\n%d\n" % (width, height))
        objects.append(b"<< /Type /ObjStm /N 2 /First %d /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
                       % (len(header), len(body), body))
    pdf, offsets = b"%PDF-1.5\n", []
    for number, text in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n%s\nendobj\n" % (number + (2 if sizes_in_object_stream and number == 6 else 0), text)
    table = len(pdf)
    pdf += b"xref\n0 6\n0000000000 65535 f \n"
    pdf += b"".join(b"%010d 00000 n \n" % offset for offset in offsets[:5])
    return pdf + b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % table


def assembled_pdf(objects, object_end=b"\nendobj\n"):
    """The objects, numbered from 1 (the first is the catalogue), with their table and trailer;
    `object_end` follows each object."""
    pdf, offsets = b"%PDF-1.4\n", []
    for number, text in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n%s" % (number, text) + object_end
    table = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    return pdf + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)


def inline_image_pdf(count, width, height, padding=0):
    """A page whose deflated content draws `count` inline grey pictures of width x height, each given
    two bytes of data (poppler decodes each at its full size), after `padding` spaces."""
    one = b"q 200 0 0 200 0 0 cm BI /W %d /H %d /CS /G /BPC 8 ID \x7f\x7f EI Q\n" % (width, height)
    data = zlib.compress(b" " * padding + one * count, 9)
    return assembled_pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                          b"<< /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream" % (len(data), data)])


def picture_pages_pdf(pages, width, height):
    """`pages` pages, each drawing a deflated 1-bit picture of its own of width x height."""
    row = b"\0" * ((width + 7) // 8)
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    content = b"q 200 0 0 200 0 0 cm /Im0 Do Q\n"
    kids = b" ".join(b"%d 0 R" % (3 + 3 * page) for page in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages)]
    for page in range(pages):
        first = 3 + 3 * page
        objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %d 0 R "
                    b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (first + 1, first + 2),
                    b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content),
                    b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true /BitsPerComponent 1 "
                    b"/Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream" % (width, height, len(data), data)]
    return assembled_pdf(objects)


PADDING = bytes.fromhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a")


def rc4(key, data):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out, i, j = bytearray(), 0, 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def aes_cbc(key, iv, data):
    """AES in CBC of whole blocks, by the cryptography module; None without it."""
    try:
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    except ImportError:
        return None
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def hardened_hash(revision, password, salt, user):
    """The hash of revision 6 (5: SHA-256 alone) of a password, a salt and /U or nothing."""
    import hashlib
    k = hashlib.sha256(password + salt + user).digest()
    if revision == 5:
        return k
    round_number = 0
    while True:
        e = aes_cbc(k[:16], k[16:32], (password + k + user) * 64)
        k = [hashlib.sha256, hashlib.sha384, hashlib.sha512][sum(e[:16]) % 3](e).digest()
        round_number += 1
        if round_number >= 64 and e[-1] <= round_number - 32:
            return k[:32]


def encrypted_pdf(objects, revision=3, key_bits=128, method=None):
    """The objects (numbered from 1, the first the catalogue) with their streams encrypted by the
    standard security handler, the user's password empty and the owner's "owner": revision 2 or
    3 (RC4), 4 with the crypt filter `method` (V2 for RC4, AESV2 for AES-128), or 5 and 6
    (AESV3, AES-256). None when AES cannot be written here."""
    import hashlib
    md5 = lambda data: hashlib.md5(data).digest()
    if revision >= 5:
        if aes_cbc(bytes(16), bytes(16), bytes(16)) is None:
            return None
        key = md5(b"the file key, first half") + md5(b"the file key, second half")
        user_salts, owner_salts = b"uvsaltusksaltus", b"ovsalto oksalto"
        user = hardened_hash(revision, b"", user_salts[:8], b"") + user_salts[:8] + user_salts[7:15]
        user_key = aes_cbc(hardened_hash(revision, b"", user_salts[7:15], b""), bytes(16), key)
        owner = hardened_hash(revision, b"owner", owner_salts[:8], user) + owner_salts[:8] + owner_salts[7:15]
        owner_key = aes_cbc(hardened_hash(revision, b"owner", owner_salts[7:15], user), bytes(16), key)
        perms = aes_cbc(key, bytes(16), struct.pack("<I", 0xFFFFFFFC) + b"\xff" * 4 + b"Tadbperm")
        body = []
        for number, text in enumerate(objects, 1):
            begin, end = text.find(b"stream\n"), text.rfind(b"\nendstream")
            if begin >= 0 and end >= begin + 7:
                plain = text[begin + 7:end]
                pad = 16 - len(plain) % 16
                iv = md5(b"iv %d" % number)
                data = iv + aes_cbc(key, iv, plain + bytes([pad]) * pad)
                head = text[:begin]
                at = head.find(b"/Length ")
                digits = at + 8
                while digits < len(head) and head[digits:digits + 1].isdigit():
                    digits += 1
                text = head[:at + 8] + b"%d" % len(data) + head[digits:] + b"stream\n" + data + b"\nendstream"
            body.append(text)
        body.append(b"<< /Filter /Standard /V 5 /R %d /Length 256 /P -4 /O <%s> /U <%s> /OE <%s> /UE <%s> "
                    b"/Perms <%s> /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> /StmF /StdCF /StrF /StdCF >>" %
                    (revision, owner.hex().encode(), user.hex().encode(), owner_key.hex().encode(),
                     user_key.hex().encode(), perms.hex().encode()))
        return assembled_encrypted(body, md5(b"a seed of the fuzz corpus"))
    length = 5 if revision == 2 else key_bits // 8
    file_id = md5(b"a seed of the fuzz corpus")
    permissions = struct.pack("<I", 0xFFFFFFFC)
    owner_key = md5((b"owner" + PADDING)[:32])
    for _ in range(50 if revision >= 3 else 0):
        owner_key = md5(owner_key)
    owner_key = owner_key[:length]
    owner = rc4(owner_key, PADDING)
    for i in range(1, 20 if revision >= 3 else 1):
        owner = rc4(bytes(b ^ i for b in owner_key), owner)
    key = md5(PADDING + owner + permissions + file_id)
    for _ in range(50 if revision >= 3 else 0):
        key = md5(key[:length])
    key = key[:length]
    user = rc4(key, PADDING if revision == 2 else md5(PADDING + file_id))
    for i in range(1, 20 if revision >= 3 else 1):
        user = rc4(bytes(b ^ i for b in key), user)
    user = user.ljust(32, b"\0")
    aes = method == "AESV2"
    body = []
    for number, text in enumerate(objects, 1):
        begin, end = text.find(b"stream\n"), text.rfind(b"\nendstream")
        if begin >= 0 and end >= begin + 7:
            plain = text[begin + 7:end]
            object_key = md5(key + struct.pack("<I", number)[:3] + b"\0\0" + (b"sAlT" if aes else b""))
            object_key = object_key[:min(length + 5, 16)]
            if aes:
                pad = 16 - len(plain) % 16
                iv = md5(b"iv %d" % number)
                blocks = aes_cbc(object_key, iv, plain + bytes([pad]) * pad)
                if blocks is None:
                    return None
                data = iv + blocks
            else:
                data = rc4(object_key, plain)
            head = text[:begin]
            at = head.find(b"/Length ")
            if at >= 0:
                digits = at + 8
                while digits < len(head) and head[digits:digits + 1].isdigit():
                    digits += 1
                head = head[:at + 8] + b"%d" % len(data) + head[digits:]
            text = head + b"stream\n" + data + b"\nendstream"
        body.append(text)
    version = {2: 1, 3: 2, 4: 4}[revision]
    dictionary = b"<< /Filter /Standard /V %d /R %d /Length %d /P -4 /O <%s> /U <%s>" % (
        version, revision, key_bits, owner.hex().encode(), user.hex().encode())
    if revision == 4:
        dictionary += b" /CF << /StdCF << /CFM /%s /Length 16 >> >> /StmF /StdCF /StrF /StdCF" % method.encode()
    body.append(dictionary + b" >>")
    return assembled_encrypted(body, file_id)


def assembled_encrypted(body, file_id):
    """The objects, the last the /Encrypt dictionary, with their table and trailer."""
    pdf, offsets = b"%PDF-1.7\n", []
    for number, text in enumerate(body, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n%s\nendobj\n" % (number, text)
    table = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(body) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    return pdf + (b"trailer\n<< /Size %d /Root 1 0 R /Encrypt %d 0 R /ID [<%s><%s>] >>\nstartxref\n%d\n%%%%EOF\n" %
                  (len(body) + 1, len(body), file_id.hex().encode(), file_id.hex().encode(), table))


def encrypted_page_objects(content):
    """A page drawing `content` (deflated) and a picture whose sizes are in an object stream."""
    data = zlib.compress(content, 9)
    sizes = zlib.compress(b"8 0 9 4 300\n200\n", 9)
    return [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
            b"/Resources << /XObject << /Im0 5 0 R >> >> >>",
            b"<< /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream" % (len(data), data),
            b"<< /Type /XObject /Subtype /Image /Width 8 0 R /Height 9 0 R /ColorSpace /DeviceGray "
            b"/BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream",
            b"<< /Type /ObjStm /N 2 /First 8 /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
            % (len(sizes), sizes)]


def encrypted_pdfs():
    """Encrypted PDFs that open without a password, by name: a page of a thousand inline pictures
    of 20000 x 20000 under each encryption, a small honest page, and encryptions that are not
    whole or not known (the last objects edited)."""
    bomb = b"q 200 0 0 200 0 0 cm BI /W 20000 /H 20000 /CS /G /BPC 8 ID \x7f\x7f EI Q\n" * 1000
    honest = b"0 0 1 rg 0 0 200 100 re f q 10 0 0 10 150 150 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x80\x80\x80\x80 EI Q /Im0 Do"
    pdfs = {
        "encrypted-rc4-40-inline-picture-bomb.pdf": encrypted_pdf(encrypted_page_objects(bomb), 2, 40),
        "encrypted-rc4-128-inline-picture-bomb.pdf": encrypted_pdf(encrypted_page_objects(bomb), 3),
        "encrypted-rc4-crypt-filter-inline-picture-bomb.pdf": encrypted_pdf(encrypted_page_objects(bomb), 4, 128, "V2"),
        "encrypted-aes-128-inline-picture-bomb.pdf": encrypted_pdf(encrypted_page_objects(bomb), 4, 128, "AESV2"),
        "encrypted-rc4-128-honest.pdf": encrypted_pdf(encrypted_page_objects(honest), 3),
        "encrypted-aes-128-honest.pdf": encrypted_pdf(encrypted_page_objects(honest), 4, 128, "AESV2"),
        "encrypted-aes-256-r5-inline-picture-bomb.pdf": encrypted_pdf(encrypted_page_objects(bomb), 5),
        "encrypted-aes-256-r6-inline-picture-bomb.pdf": encrypted_pdf(encrypted_page_objects(bomb), 6),
        "encrypted-aes-256-r6-honest.pdf": encrypted_pdf(encrypted_page_objects(honest), 6),
    }
    plain = pdfs["encrypted-rc4-128-inline-picture-bomb.pdf"]
    pdfs["encrypted-revision-7.pdf"] = plain.replace(b"/R 3", b"/R 7")
    pdfs["encrypted-another-handler.pdf"] = plain.replace(b"/Filter /Standard", b"/Filter /Adobe.PubSec")
    pdfs["encrypted-u-of-another-key.pdf"] = plain.replace(b"/U <", b"/U <00")
    pdfs["encrypted-not-a-dictionary.pdf"] = plain.replace(b"/Encrypt 7 0 R", b"/Encrypt (7 0 R)")
    return {name: pdf for name, pdf in pdfs.items() if pdf is not None}


def trailer_in_a_stream(pdf):
    """The PDF with its table and trailer moved into the data of a stream (object 99), where
    "startxref" still finds them: a reader that steps over streams' data sees no trailer."""
    table = pdf.rindex(b"\nxref\n") + 1
    end = pdf.index(b"startxref", table)
    section = pdf[table:end]
    head = b"99 0 obj\n<< /Length %d >>\nstream\n" % len(section)
    pdf = pdf[:table] + head + section + b"\nendstream\nendobj\n" + pdf[end:]
    at = pdf.rindex(b"startxref\n") + 10
    return pdf[:at] + b"%d" % (table + len(head)) + pdf[pdf.index(b"\n", at):]


def encrypted_revisions():
    """Copies of a page of inline pictures of 20000 x 20000, encrypted in different ways or not at
    all, run together with trailers where a reader stepping over streams' data does not see them:
    the reader that draws them takes another trailer than such a count. And the fuzzing find of
    two encrypted copies run together, bytes lost and garbled (tests/data/Pdf)."""
    bomb = b"q 200 0 0 200 0 0 cm BI /W 20000 /H 20000 /CS /G /BPC 8 ID \x7f\x7f EI Q\n" * 3
    objects = encrypted_page_objects(bomb)
    rc4_128 = encrypted_pdf(objects, 3)
    rc4_40 = encrypted_pdf(objects, 2, 40)
    aes = encrypted_pdf(objects, 4, 128, "AESV2") or encrypted_pdf(objects, 4, 128, "V2")
    plain = assembled_pdf(objects)
    pdfs = {
        "encrypted-three-revisions-trailers-in-streams.pdf":
            trailer_in_a_stream(rc4_40) + trailer_in_a_stream(aes) + trailer_in_a_stream(rc4_128),
        "encrypted-then-plain-trailer-in-a-stream.pdf": rc4_128 + trailer_in_a_stream(plain),
        "plain-then-encrypted-trailer-in-a-stream.pdf": plain + trailer_in_a_stream(rc4_128),
        "encrypted-trailer-in-a-stream-encrypt-garbled.pdf":
            trailer_in_a_stream(rc4_128) + b"trailer\n<< /Size 8 /Root 1 0 R /Encrypt 7 0 RR >>\n",
    }
    found = os.path.join(os.path.dirname(ROOT), "..", "tests", "data", "Pdf", "encrypted-two-revisions.pdf")
    with open(found, "rb") as source:
        pdfs["encrypted-two-revisions.pdf"] = source.read()
    return pdfs


def bmp(width, height, bits=24, rows=None, header_size=40, compression=0):
    """A Windows bitmap, bottom-up, with a grey palette below 16 bits a pixel."""
    row_bytes = (width * bits + 31) // 32 * 4
    if rows is None:
        rows = b"".join(bytes((x * 7 + y * 13) & 255 for x in range(row_bytes)) for y in range(height))
    palette = b"".join(bytes((i, i, i, 0)) for i in range(1 << bits)) if bits <= 8 else b""
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(rows), 2835, 2835,
                       len(palette) // 4, 0)
    info += b"\x00" * (header_size - len(info))
    offset = 14 + header_size + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + palette + rows


def psd(width, height, channels=3, depth=8, compression=0, data=None):
    """An RGB Photoshop file with only its composite picture."""
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, height, width, depth, 3)
    sections = struct.pack(">III", 0, 0, 0) + struct.pack(">H", compression)
    if data is None:
        if compression == 0:
            data = bytes((i * 29) & 255 for i in range(width * height * channels * depth // 8))
        else:
            # Row lengths (unread), then per channel one run of the whole plane, 128 pixels a packet.
            runs = b""
            for channel in range(channels):
                left = width * height
                while left:
                    count = min(128, left)
                    runs += bytes((257 - count if count > 1 else 0, channel * 60 + 20))
                    left -= count
            data = b"\x00\x00" * (height * channels) + runs
    return header + sections + data


def claiming_tiff(width, height, stored):
    """A little-endian RGB TIFF of one uncompressed strip of `stored` bytes, whatever size it claims."""
    directory_end = 8 + 2 + 9 * 12 + 4
    bits_at = directory_end
    data_at = bits_at + 6
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, data_at), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, stored)]
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        packed = struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8)
    return out + bytes((i * 37) & 255 for i in range(stored))


def fax_tiff(width, height, rows_per_strip=None, tile=None, orientation=1, dpi=None, junk_piece=None,
             claimed_tile_width=None, claimed_bits=1, claimed_samples=1):
    """A little-endian 1-bit TIFF of white pixels, CCITT group 4, in strips or in square tiles.

    A white row below a white row is the one bit of a vertical code, so the data is a bit a row
    (and the end-of-block codes): 8,000 x 8,000 pixels in about a kilobyte. `junk_piece` names a
    strip or tile whose bytes are junk instead; `claimed_tile_width`, `claimed_bits` and
    `claimed_samples` are what the directory claims, whatever the data holds.
    """
    line = tile or width
    rows = tile or rows_per_strip or height
    pieces_across = -(-width // tile) if tile else 1
    pieces = pieces_across * -(-height // rows)

    def coded(count):
        bits = "1" * count + "000000000001" * 2
        bits += "0" * (-len(bits) % 8)
        return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

    data = []
    for index in range(pieces):
        top = (index // pieces_across) * rows
        count = rows if tile else min(rows, height - top)
        piece = coded(count)
        if index == junk_piece:
            piece = bytes((i * 37 + 11) & 255 for i in range(len(piece)))
        data.append(piece)
    short, long, rational = 3, 4, 5
    entries = [(256, long, [width]), (257, long, [height]), (258, short, [claimed_bits]), (259, short, [4]),
               (262, short, [0]), (274, short, [orientation]), (277, short, [claimed_samples])]
    if tile:
        entries += [(322, long, [claimed_tile_width or tile]), (323, long, [tile]), (324, long, None),
                    (325, long, [len(d) for d in data])]
    else:
        entries += [(273, long, None), (278, long, [rows]), (279, long, [len(d) for d in data])]
    if dpi:
        entries += [(282, rational, [dpi, 1]), (283, rational, [dpi, 1]), (296, short, [2])]
    entries.sort()

    def packed(kind, values):
        return b"".join(struct.pack("<H" if kind == short else "<I", v) for v in values)

    # The directory, then the values that do not fit in their entries, then the pieces.
    extra_at = 8 + 2 + 12 * len(entries) + 4
    extra_size = sum(len(packed(kind, values or [0] * pieces)) for _, kind, values in entries
                     if len(packed(kind, values or [0] * pieces)) > 4)
    offsets, at = [], extra_at + extra_size
    for piece in data:
        offsets.append(at)
        at += len(piece)
    directory = struct.pack("<H", len(entries))
    extra = b""
    for tag, kind, values in entries:
        values = offsets if values is None else values
        count = len(values) // 2 if kind == rational else len(values)
        value = packed(kind, values)
        if len(value) <= 4:
            directory += struct.pack("<HHI", tag, kind, count) + value.ljust(4, b"\x00")
        else:
            directory += struct.pack("<HHII", tag, kind, count, extra_at + len(extra))
            extra += value
    out = b"II*\x00" + struct.pack("<I", 8) + directory + struct.pack("<I", 0) + extra
    assert len(out) == offsets[0]
    return out + b"".join(data)


def plain_tiff(width, height, bits=8, samples=1, photometric=1, planar=False, tile=None, extra=None,
               rows_per_strip=8):
    """A little-endian uncompressed TIFF of a pattern, in strips or square tiles, samples
    interleaved or in planes; `extra` is the kind of a last extra sample (1 associated alpha, 2
    unassociated), and a palette picture (photometric 3) gets a colour map of its own."""
    sample_bytes = max(bits // 8, 1)

    def row(y, plane=None):
        count = samples if plane is None else 1
        values = [((x * 7 + y * 13 + ((plane or 0) + s) * 50) & 255) for x in range(width) for s in range(count)]
        if bits == 16:
            return b"".join(struct.pack("<H", v * 257) for v in values)
        if bits == 8:
            return bytes(values)
        per_byte = 8 // bits
        out = bytearray(-(-len(values) // per_byte))
        for i, v in enumerate(values):
            out[i // per_byte] |= (v >> (8 - bits)) << (8 - bits - (i % per_byte) * bits)
        return bytes(out)

    planes = samples if planar else 1
    side = tile or width
    rows = tile or rows_per_strip
    pieces = []
    for plane in range(planes):
        for top in range(0, height, rows):
            for left in range(0, width, side):
                data = b""
                for y in range(top, min(top + rows, height) if not tile else top + rows):
                    line = row(min(y, height - 1), plane if planar else None)
                    if tile:
                        per_pixel = (samples if not planar else 1) * bits / 8
                        start, length = int(left * per_pixel), int(side * per_pixel)
                        line = line[start:start + length].ljust(length, b"\x00")
                    data += line
                pieces.append(data)
    short, long = 3, 4
    entries = [(256, long, [width]), (257, long, [height]), (258, short, [bits] * samples), (259, short, [1]),
               (262, short, [photometric]), (277, short, [samples]), (284, short, [2 if planar else 1])]
    if tile:
        entries += [(322, long, [tile]), (323, long, [tile]), (324, long, None), (325, long, [len(p) for p in pieces])]
    else:
        entries += [(273, long, None), (278, long, [rows]), (279, long, [len(p) for p in pieces])]
    if extra:
        entries.append((338, short, [extra]))
    if photometric == 3:
        entries.append((320, short, [(i * 4111 * (c + 1)) & 65535 for c in range(3) for i in range(1 << bits)]))
    entries.sort()

    def packed(kind, values):
        return b"".join(struct.pack("<H" if kind == short else "<I", v) for v in values)

    extra_at = 8 + 2 + 12 * len(entries) + 4
    extra_size = sum(len(packed(kind, values or [0] * len(pieces))) for _, kind, values in entries
                     if len(packed(kind, values or [0] * len(pieces))) > 4)
    offsets, at = [], extra_at + extra_size
    for piece in pieces:
        offsets.append(at)
        at += len(piece)
    directory = struct.pack("<H", len(entries))
    blob = b""
    for tag, kind, values in entries:
        values = offsets if values is None else values
        value = packed(kind, values)
        if len(value) <= 4:
            directory += struct.pack("<HHI", tag, kind, len(values)) + value.ljust(4, b"\x00")
        else:
            directory += struct.pack("<HHII", tag, kind, len(values), extra_at + len(blob))
            blob += value
    return b"II*\x00" + struct.pack("<I", 8) + directory + struct.pack("<I", 0) + blob + b"".join(pieces)


def with_exif_orientation(jpeg, orientation):
    """The JPEG with an EXIF block of the given orientation right after its start marker."""
    tiff = b"II*\x00" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 274, 3, 1, orientation, 0) + b"\x00" * 4
    payload = b"Exif\x00\x00" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:]


def images():
    write("image", "red-4x3.png", png(4, 3))
    # BMP and PSD: sound files of each layout, and headers that claim more than the file holds.
    write("image", "rgb-5x3.bmp", bmp(5, 3))
    write("image", "grey-5x3-8bit.bmp", bmp(5, 3, bits=8))
    write("image", "argb-4x2-32bit.bmp", bmp(4, 2, bits=32))
    write("image", "mono-9x2-1bit.bmp", bmp(9, 2, bits=1))
    write("image", "claims-16000x16000.bmp", bmp(16000, 16000, rows=b"\x00" * 16))
    write("image", "run-length.bmp", bmp(4, 4, bits=8, compression=1, rows=b"\x04\x01\x00\x01"))
    write("image", "rgb-5x3-raw.psd", psd(5, 3))
    write("image", "rgba-5x3-runs.psd", psd(5, 3, channels=4, compression=1))
    write("image", "rgb-4x2-16bit.psd", psd(4, 2, depth=16))
    write("image", "claims-16000x16000-runs.psd", psd(16000, 16000, compression=1, data=b"\x81\x00" * 8))
    write("image", "claims-16000x16000-raw.psd", psd(16000, 16000, data=b"\x7f" * 64))
    # A TIFF of 316 bytes that claims 16,000 x 16,000 pixels: refused before its bitmap exists.
    write("image", "claims-16000x16000.tiff", claiming_tiff(16000, 16000, 180))
    write("image", "huge-header.png", png(100000, 100000, rows=b"\x00" * 16))
    write("image", "truncated.png", png(4, 3)[:40])
    # Decompression bombs: read reduced (not interlaced) or refused (interlaced).
    write("image", "bomb-png-8000x8000-1bit.png", flat_png_bomb(8000))
    write("image", "bomb-png-6400x6400-interlaced.png", flat_png_bomb(6400, interlaced=True))
    # TIFF bombs, read reduced: in one strip (a row at a time), in tiles (a row of tiles at a
    # time), turned and of 300 dpi; refused where a row of its tiles alone is over the budget;
    # and stopped at a strip of junk.
    write("image", "tiff-fax-bomb-6400x6400-one-strip.tiff", fax_tiff(6400, 6400))
    write("image", "tiff-fax-bomb-6400x6400-tiles.tiff", fax_tiff(6400, 6400, tile=1024))
    write("image", "tiff-fax-bomb-6400x6400-turned-300dpi.tiff",
          fax_tiff(6400, 6400, rows_per_strip=1000, orientation=6, dpi=300))
    write("image", "tiff-fax-bomb-16000-tile-row-over-budget.tiff", fax_tiff(16000, 16000, tile=8192))
    write("image", "tiff-fax-bomb-6400x6400-junk-strip.tiff", fax_tiff(6400, 6400, rows_per_strip=320, junk_piece=10))
    # Small ones, which the target reads again within a small allowance, reduced.
    write("image", "tiff-fax-200x150-tiles.tiff", fax_tiff(200, 150, tile=64))
    write("image", "tiff-fax-300x100-turned-8.tiff", fax_tiff(300, 100, rows_per_strip=7, orientation=8, dpi=200))
    # Small TIFFs of the layouts the reader takes (bits, samples, planes, tiles, palette, alpha,
    # CMYK), which the target reads again within a small allowance, reduced.
    write("image", "tiff-grey-4bit-40x30.tiff", plain_tiff(40, 30, bits=4))
    write("image", "tiff-grey-16bit-tiles-40x30.tiff", plain_tiff(40, 30, bits=16, tile=16))
    write("image", "tiff-palette-2bit-40x30.tiff", plain_tiff(40, 30, bits=2, photometric=3))
    write("image", "tiff-rgb-planes-40x30.tiff", plain_tiff(40, 30, samples=3, photometric=2, planar=True))
    write("image", "tiff-rgba-tiles-planes-40x30.tiff",
          plain_tiff(40, 30, samples=4, photometric=2, planar=True, tile=16, extra=2))
    write("image", "tiff-rgba-16bit-associated-40x30.tiff", plain_tiff(40, 30, bits=16, samples=4, photometric=2, extra=1))
    write("image", "tiff-cmyk-16bit-tiles-40x30.tiff", plain_tiff(40, 30, bits=16, samples=4, photometric=5, tile=16))
    write("image", "tiff-cmyka-planes-40x30.tiff", plain_tiff(40, 30, samples=5, photometric=5, planar=True, extra=2))
    # 200 x 150 pixels in tiles said to be 5,767,232 pixels wide (found by the fuzzer): refused
    # before a tile is decoded.
    write("image", "tiff-fax-tiles-5-million-wide.tiff", fax_tiff(200, 150, tile=64, claimed_tile_width=5767232))
    # Samples of 33,023 bits, 34,049 a pixel (found by the fuzzer): a row of 42 GB, refused
    # before its first row is decoded (the probe of that row threw bad_alloc).
    write("image", "tiff-fax-claims-33023-bit-samples.tiff",
          fax_tiff(300, 100, rows_per_strip=7, claimed_bits=33023, claimed_samples=34049))
    # A screen of 11,016 x 18,945 pixels whose one frame lies below it, in 43 bytes (found by the
    # fuzzer): read reduced, its rows counted, not read.
    write("image", "gif-frame-off-screen-11016x18945.gif", bytes.fromhex(
        "474946383961082b014a800000ffffff" "00000021f10401000000002c0000424d" "810001000002025401003b"))
    write("image", "one-pixel.gif", bytes.fromhex(
        "474946383961010001008000" "00ffffff000000" "21f90401000000002c00000000010001000002024401003b"))
    write("image", "page.pdf", MINIMAL_PDF)
    write("image", "huge-page.pdf", MINIMAL_PDF.replace(b"[0 0 20 10]", b"[0 0 1e30 1e30]"))
    # Forms within forms: 4.4 KB that stand for 10^8 squares, refused before poppler draws them,
    # and the same three levels deep (100 squares), which draws.
    write("image", "form-fan-out-9-deep.pdf", form_fan_out_pdf(9, 10))
    write("image", "form-fan-out-3-deep.pdf", form_fan_out_pdf(3, 10))
    # Each "endobj" run into the next object's heading ("endobj6 0 obj"), the table still right.
    write("image", "form-fan-out-9-deep-headings-run-in.pdf", form_fan_out_pdf(9, 10, b"\nendobj"))
    write("image", "picture-bomb-20000x20000.pdf", image_bomb_pdf(20000, 20000))
    write("image", "picture-bomb-sizes-in-object-stream.pdf", image_bomb_pdf(20000, 20000, 1, True))
    # Inline pictures in a deflated content stream: a thousand of 20000 x 20000 in 2 KB, refused; a
    # content stream that inflates past what its file allows, refused; a few small ones, drawn.
    write("image", "inline-picture-bomb-1000x20000x20000.pdf", inline_image_pdf(1000, 20000, 20000))
    write("image", "inline-pictures-past-the-allowance.pdf", inline_image_pdf(1, 20, 20, padding=6 << 20))
    write("image", "inline-pictures-small.pdf", inline_image_pdf(3, 40, 30))
    # Four pages of a 1-bit scan of 6000 x 6000 each: over the allowance in all, page 1 drawn.
    write("image", "scans-4-pages-6000x6000.pdf", picture_pages_pdf(4, 6000, 6000))
    # Encrypted (the user's password empty): inline picture bombs, refused once decrypted, small
    # honest pages, and encryptions not whole or not known.
    for name, pdf in encrypted_pdfs().items():
        write("image", name, pdf)
    for name, pdf in encrypted_revisions().items():
        write("image", name, pdf)
    # JPEG and TIFF drawn by Ghostscript, when it is installed.
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "page.ps")
        with open(source, "w") as out:
            out.write("<< /PageSize [8 6] >> setpagedevice 0 0 1 setrgbcolor 0 0 4 6 rectfill showpage\n")
        for device, name in (("jpeg", "page.jpg"), ("tiff24nc", "page.tiff")):
            target = os.path.join(folder, name)
            try:
                subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                                "-r72", "-sOutputFile=" + target, source], check=True)
                with open(target, "rb") as result:
                    contents = result.read()
                write("image", name, contents)
                if device == "jpeg":
                    # A photo turned by its EXIF block (a quarter turn: the axes trade places).
                    write("image", "page-turned-6.jpg", with_exif_orientation(contents, 6))
                    write("image", "page-turned-5.jpg", with_exif_orientation(contents, 5))
            except (OSError, subprocess.CalledProcessError):
                pass


# ---- Documents ----

def parameter(parameter_class, name, **values):
    record = {"Parameter class": parameter_class, "Parameter name": name}
    record.update(values)
    return record


def size(name, x, y):
    return parameter("MVParameterValue2D", name, ValueX=x, ValueY=y, **{"Aspect Locked": False})


def node(node_class, node_id, parameters, **extra):
    record = {"Node class": node_class, "Node id": node_id, "Node view origin": "{0, 0}",
              "Parameters": parameters}
    record.update(extra)
    return record


def connection(from_node, to_node, to_parameter):
    return {"From parameter name": "Graphics", "From parameter nodeId": from_node,
            "From parameter socket index": 0, "To parameter name": to_parameter,
            "To parameter nodeId": to_node, "To parameter socket index": 0}


def layer(number, display_name):
    return parameter("MVParameterGraphicsLayer", "OutputLayer%d" % number,
                     **{"Display Name": display_name, "Visible": True})


def artboard(*extra_parameters):
    return node("ArtboardNode", "1", [layer(1, "Top layer"), layer(2, "Middle layer"), size("Size", 200, 100)] +
                list(extra_parameters), **{"Layer Counter": 2})


def documents():
    shapes = {"Nodes": [artboard(),
                        node("ElementShapeNode", "2", [parameter("MVParameterIndex", "Type", Index=1),
                                                       size("Size", 80, 60), size("Position", 60, 50)]),
                        node("ElementLineNode", "3", [size("Size", 160, 0), size("Position", 100, 90)]),
                        node("NoteNode", "4", [parameter("MVParameterString", "Note", String="a note")])],
              "Connections": [connection("2", "1", "OutputLayer2"), connection("3", "1", "OutputLayer1")]}
    write("document", "shapes.xml", plistlib.dumps(shapes))
    write("document", "shapes.bplist", plistlib.dumps(shapes, fmt=plistlib.FMT_BINARY))
    # Names and texts XML cannot hold, which the export and the saved file must still carry.
    odd = {"Nodes": [artboard(),
                     node("ElementShapeNode", "2", [size("Size", 10, 10)], **{"Node name": "a-\x01-b\uFFFF"}),
                     node("NoteNode", "3", [parameter("MVParameterString", "Note", String="nul\0 \uFFFE \x07")])],
           "Connections": [connection("2", "1", "OutputLayer1")]}
    write("document", "characters-xml-cannot-hold.bplist", plistlib.dumps(odd, fmt=plistlib.FMT_BINARY))
    # Many nodes sharing one ID.
    duplicates = {"Nodes": [artboard()] + [node("ElementShapeNode", "2", [size("Size", 5, 5)]) for _ in range(300)],
                  "Connections": [connection("2", "1", "OutputLayer1")]}
    write("document", "duplicate-node-ids.bplist", plistlib.dumps(duplicates, fmt=plistlib.FMT_BINARY))
    # One long string referred to 300 times (the binary form stores it once), as an unknown class.
    long_name = "Unknown" + "x" * 65536
    repeated = {"Nodes": [artboard()] + [node(long_name, str(i + 2), []) for i in range(300)], "Connections": []}
    write("document", "one-long-string-300-times.bplist", plistlib.dumps(repeated, fmt=plistlib.FMT_BINARY))
    # The same string as 300 connection records that are not dictionaries: each is logged, and
    # a log line quotes the start of it.
    write("document", "one-long-string-as-300-connection-records.bplist", plistlib.dumps(
        {"Nodes": [artboard()], "Connections": ["x" * 65536] * 300}, fmt=plistlib.FMT_BINARY))
    # A colour whose archive expands to a tree far deeper than any reader allows.
    deep = {"Nodes": [artboard(parameter("MVParameterColor", "Background Color", Enabled=True,
                                         Color=binary_arrays(shared_chain(23000))))], "Connections": []}
    write("document", "deep-colour.bplist", plistlib.dumps(deep, fmt=plistlib.FMT_BINARY))
    write("document", "huge-artboard.xml", plistlib.dumps({"Nodes": [
        node("ArtboardNode", "1", [layer(1, "Top"), size("Size", 1e12, 1e12)], **{"Layer Counter": 1}),
        node("ElementShapeNode", "2", [size("Size", 1e300, 1e300)])],
        "Connections": [connection("2", "1", "OutputLayer1")]}))


def whole_document(nodes, connections, **entries):
    """A file as the application saves it: the fuzz target opens it as a document."""
    record = {"Version": "3.0.0", "Nodes": nodes, "Connections": connections}
    record.update(entries)
    return record


def outline_svg(subpaths, segments):
    """An SVG of one path: `subpaths` subpaths of `segments` small line segments each."""
    data = []
    for index in range(subpaths):
        data.append("M%d %d" % (index % 100 * 10, index // 100 % 100 * 10))
        data.append("l3 1" * (segments // 2) + "l-3 1" * (segments - segments // 2))
        data.append("z")
    return ("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'><path d='%s'/></svg>" %
            "".join(data)).encode()


def zigzag_svg(teeth):
    """An SVG of one open path running up and down its whole height `teeth` times."""
    return ("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %d 200'><path d='M0 0%s'/></svg>" %
            (2 * teeth, "l1 200l1-200" * teeth)).encode()


def import_node(node_id, file_name, file_data, stroke_width):
    return node("ElementImportNode", node_id, [
        parameter("MVParameterFile", "Import file", **{"File Name": file_name, "File Data": file_data}),
        parameter("MVParameterIndex", "Import mode", Index=1),
        size("Size", 180, 90), size("Position", 100, 50),
        parameter("MVParameterColor", "Stroke Color", Enabled=True),
        parameter("MVParameterValue", "Stroke Width", Value=stroke_width)])


def whole_documents():
    # The editor's stacking order of a million numbers, none of them a node id (the binary form
    # stores the number once): read in one pass and told in one log line.
    write("document", "stacking-order-of-a-million-numbers.bplist", plistlib.dumps(
        whole_document([artboard()], [], **{"Node editor stacking order": [7] * 1000000}),
        fmt=plistlib.FMT_BINARY))
    # Outlines of more elements than the renderer draws at once (kPartsMinimumElements, 16384), so
    # that its own sweeps fill and stroke them: 2,500 small closed subpaths of 8 segments (the
    # fill sweep and the swept stroke of small subpaths), and one open subpath of 20,000
    # segments running up and down the whole height (stroked on its own, in overlapping runs).
    # 15,000 shape boxes saved without their parameters, laid out in a grid: each gives the same
    # warning, which opening logs once with its count, and the file opens in time linear in them.
    write("document", "shapes-without-parameters-15000.bplist", plistlib.dumps(
        whole_document([{"Node class": "ElementShapeNode", "Node id": str(index + 2),
                         "Node view origin": "{%d, %d}" % (index % 100 * 200, index // 100 * 120)}
                        for index in range(15000)], [], **{"Node ID Counter": 15001}),
        fmt=plistlib.FMT_BINARY))
    write("document", "long-outlines-in-paths-mode.bplist", plistlib.dumps(
        whole_document([artboard(),
                        import_node("2", "many-small.svg", outline_svg(2500, 8), 1),
                        import_node("3", "one-long.svg", zigzag_svg(10000), 2)],
                       [connection("2", "1", "OutputLayer1"), connection("3", "1", "OutputLayer2")]),
        fmt=plistlib.FMT_BINARY))


def chain_of_boxes(node_class, boxes):
    """A shape, then `boxes` - 1 boxes of `node_class` each taking the last one's output, the last
    into the artboard; saved without their parameters (each opens with its defaults)."""
    nodes = [artboard(), {"Node class": "ElementShapeNode", "Node id": "2", "Node view origin": "{0, 0}"}]
    connections = []
    for index in range(3, boxes + 2):
        nodes.append({"Node class": node_class, "Node id": str(index),
                      "Node view origin": "{%d, %d}" % (index % 100 * 200, index // 100 * 120)})
        connections.append(connection(str(index - 1), str(index), "Graphics"))
    connections.append(connection(str(boxes + 1), "1", "OutputLayer1"))
    return whole_document(nodes, connections, **{"Node ID Counter": boxes + 2})


def chain_documents():
    # 9,500 mirrors in one chain: each holds the last one's output twice, so past the repeaters'
    # element ceiling every level holds a tree of that ceiling's size, which measuring leaf by
    # leaf at every level (and the node histories copied at every level) made minutes and
    # gigabytes; measured once per group and with shared histories, it opens in under a second.
    write("document", "chain-of-9500-mirrors.bplist",
          plistlib.dumps(chain_of_boxes("RepeatMirrorNode", 9500), fmt=plistlib.FMT_BINARY))
    # 9,000 grids in one chain: each takes its area from the artboard, and the artboard's size,
    # told to every grid, was passed down the chain once for each grid above (n * n / 2 pushes).
    write("document", "chain-of-9000-grids.bplist",
          plistlib.dumps(chain_of_boxes("RepeatGridNode", 9000), fmt=plistlib.FMT_BINARY))
    # 9,000 colour boxes in one chain: each publishes a node index, and closing the document
    # dropped them key by key, re-indexing the whole table for each.
    write("document", "chain-of-9000-colour-boxes.bplist",
          plistlib.dumps(chain_of_boxes("ChangeColorNode", 9000), fmt=plistlib.FMT_BINARY))



def copies_documents():
    # Each member of a grid of 100 x 100 replaced by another grid of 100 x 100: 100 million shapes,
    # whose group of 10,000 members was copied for every replacement (gigabytes in seconds); the
    # replacements now stop at the ceiling on what copies draw, with a warning.
    def grid(node_id, columns, rows):
        return node("RepeatGridNode", node_id, [size("Count", columns, rows),
                                                parameter("MVParameterBool", "Auto count", Value=False)])
    write("document", "replace-each-of-a-grid-by-a-grid.bplist", plistlib.dumps(whole_document(
        [artboard(), node("ElementShapeNode", "2", [size("Size", 1, 1)]), grid("3", 100, 100),
         node("ElementShapeNode", "4", [size("Size", 1, 1)]), grid("5", 100, 100),
         node("ChangeReplaceNode", "6", [parameter("MVParameterIndex", "Change Mode", Index=1)])],
        [connection("2", "3", "Graphics"), connection("4", "5", "Graphics"), connection("3", "6", "Graphics"),
         connection("5", "6", "Replacement Element"), connection("6", "1", "OutputLayer1")],
        **{"Node ID Counter": 7}), fmt=plistlib.FMT_BINARY))
    # A mask far too large to draw (a shape of 1e308 points a side) under a grid of 100 x 100 whose
    # repetitions each pull the chain again (a randomize box makes it dynamic): the mask was tried,
    # and the failure logged, once for every pull; now once for the tree.
    write("document", "undrawable-mask-pulled-for-each-repetition.bplist", plistlib.dumps(whole_document(
        [artboard(), node("ElementShapeNode", "2", []), node("ElementShapeNode", "3", [size("Size", 1e308, 1e308)]),
         node("GroupApplyElementNode", "4", []), node("GroupRandomizeNode", "5", []), grid("6", 100, 100)],
        [connection("2", "4", "Graphics"), connection("3", "4", "Image"), connection("4", "5", "Graphics"),
         connection("5", "6", "Graphics"), connection("6", "1", "OutputLayer1")],
        **{"Node ID Counter": 7}), fmt=plistlib.FMT_BINARY))

# ---- SVG export ----

class Program:
    """Input of the SVG export target: a choice byte, then the texts and bytes it asks for."""

    def __init__(self):
        self.data = bytearray()

    def text(self, value):
        value = value if isinstance(value, bytes) else value.encode("utf-8", "surrogatepass")
        if len(value) < 255:
            self.data += bytes([len(value)]) + value
        elif len(value) < 0xFFFF:
            self.data += bytes([255]) + struct.pack(">H", len(value)) + value
        else:
            self.data += bytes([255]) + struct.pack(">H", 0xFFFF) + struct.pack(">I", len(value))[1:] + value
        return self

    def square(self, parent, name, join=0):
        self.data += bytes([0x00 | parent])
        self.text(name)
        self.data += bytes([10, 2, join, 0])
        return self

    def group(self, parent, name, clipped=True):
        self.data += bytes([0x10 | parent])
        self.text(name)
        self.data += bytes([1 if clipped else 0])
        return self

    def image(self, parent, stored_name, stored_file, name):
        self.data += bytes([0x20 | parent])
        return self.text(stored_name).text(stored_file).text(name)

    def comment(self, parent, name):
        self.data += bytes([0x30 | parent])
        return self.text(name)


HOSTILE_SVG = {
    "single-quoted-id": "<svg xmlns='http://www.w3.org/2000/svg' id='top'><rect id='r'/></svg>",
    "entity-quote": "<!DOCTYPE svg [<!ENTITY q '\"'>]><svg xmlns='http://www.w3.org/2000/svg' class=\"a&q;b\"/>",
    "entity-chain": "<!DOCTYPE svg [<!ENTITY a 'x'><!ENTITY b '&a;&a;'>]>"
                    "<svg xmlns='http://www.w3.org/2000/svg'><text>&b;</text></svg>",
    "comment-before-root": "<!-- <svg width='1'> --><svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>",
    "repeated-attribute": "<svg xmlns='http://www.w3.org/2000/svg' width='1' width='2'/>",
    "laughs": "<!DOCTYPE svg [<!ENTITY e0 'lol'>" + "".join(
        "<!ENTITY e%d '%s'>" % (level, ("&e%d;" % (level - 1)) * 10) for level in range(1, 11)) +
        "]><svg xmlns='http://www.w3.org/2000/svg'><text>&e10;</text></svg>",
    "control-references": "<svg xmlns='http://www.w3.org/2000/svg'><text>&#1;&#xFFFF;</text></svg>",
    "nested-svg": "<svg xmlns='http://www.w3.org/2000/svg'><svg id='inner'/><svg id='inner'/></svg>",
}


def svg_exports():
    names = Program()
    for name in ["Star", "Star", "Star-2", "a-\x01-b", "odd--name", "x\uFFFF", "trailing-", "Artboard background"]:
        names.square(0, name)
    names.data += bytes([0x00]) + bytes([3]) + b"\xff\xfe-" + bytes([10, 2, 1, 1])
    names.group(0, "Clipped").square(1, "Inside", 0).group(1, "Clipped").comment(2, "--->")
    write("svg_export", "names.bin", names.data)
    for label, file in HOSTILE_SVG.items():
        program = Program().image(0, "stored.svg", file, "Picture").image(0, "stored.svg", file, "Picture")
        write("svg_export", "stored-" + label + ".bin", program.data)
    symbols = Program().image(0, "a'b", "<svg xmlns='http://www.w3.org/2000/svg'/>", "ab")
    symbols.image(0, "ab", "<svg xmlns='http://www.w3.org/2000/svg'/>", "ab")
    write("svg_export", "symbol-names-that-meet.bin", symbols.data)
    # An embedded file of many namespace declarations and many children (each child once held a
    # copy of every binding), and one of a large style sheet and an id that moves aside (the
    # sheet was once searched to its end for every rule).
    declarations = "".join(" xmlns:p%d='urn:p%d'" % (i, i) for i in range(1200))
    spread = "<svg xmlns='http://www.w3.org/2000/svg'%s>%s</svg>" % (declarations, "<g/>" * 5000)
    write("svg_export", "stored-many-namespaces-many-children.bin",
          Program().image(0, "spread.svg", spread, "Picture").data)
    sheet = "".join(".c%d{fill:#abc}" % i for i in range(3800)) + "#a{stroke:red}"
    styled = "<svg xmlns='http://www.w3.org/2000/svg'><style>%s</style><rect id='a'/></svg>" % sheet
    write("svg_export", "stored-large-style-sheets.bin",
          Program().image(0, "one.svg", styled, "Picture").image(0, "two.svg", styled, "Picture").data)
    # One element of about 100,000 attributes: namespace declarations, names in those namespaces
    # (and the same names again under another prefix of one namespace) and plain names; each
    # name was once compared with every other.
    write("svg_export", "stored-many-attributes.bin",
          Program().image(0, "attributes.svg", many_attributes(), "Picture").data)
    write("svg_export", "groups-nested-deep.bin", nested_groups()[0])


def nested_groups():
    """Groups nested as deep as the target's 200 steps reach: a group's parent is its choice byte
    modulo the groups made so far, so where no group byte picks the innermost group a group is
    added beside the chain instead, until one does. Every other group is clipped, a square stands
    in each group on the chain as it opens and one in the innermost; 55 groups deep."""
    program = Program()
    depths = [0]  # of each group made, the root first
    innermost = 0
    def choice(kinds, parent):
        return next((c for c in range(256) if (c >> 4) % 5 in kinds and c % len(depths) == parent), None)
    for _ in range(130):
        nested = choice((1,), innermost)
        byte = nested if nested is not None else 16  # a group under whichever group 16 picks
        program.data += bytes([byte])
        program.text("Level")
        program.data += bytes([len(depths) % 2])
        depths.append(depths[byte % len(depths)] + 1)
        if nested is None:
            continue
        innermost = len(depths) - 1
        square = choice((0, 4), innermost)
        if square is not None:
            program.data += bytes([square])
            program.text("Square")
            program.data += bytes([10, 2, 0, 0])
    program.data += bytes([choice((0, 4), innermost) or 0])
    program.text("Innermost")
    program.data += bytes([10, 2, 1, 2])
    return program.data, depths[innermost]


def base36(number, digits):
    text = ""
    for _ in range(digits):
        number, digit = divmod(number, 36)
        text = "0123456789abcdefghijklmnopqrstuvwxyz"[digit] + text
    return text


def many_attributes():
    """An SVG file whose root has 100,000 attributes in well under 1 MB (the benchmark makes the
    same file)."""
    prefixes = ["n" + base36(i, 2) for i in range(1296)]
    attributes = ["xmlns:%s='u%d'" % (prefix, i % 1000) for i, prefix in enumerate(prefixes)]
    letters = "abcdefghijklmnopqrstuvwxyz"
    for i in range(49000):
        attributes.append("%s:%s%s=''" % (prefixes[i % 1296], letters[i // 1296 // 26], letters[i // 1296 % 26]))
    for i in range(100000 - len(attributes)):
        attributes.append("%s%s=''" % (letters[i // 46656], base36(i % 46656, 3)))
    return ("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' %s>"
            "<rect width='40' height='40' fill='#36c'/></svg>" % " ".join(attributes))


# ---- Vector paths (the SVG and EPS subset readers of file parameters) ----

EPS_HEADER = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"


def eps(body, prolog=""):
    return EPS_HEADER + prolog + "%%EndPageSetup\n" + body + "showpage\n%%EOF\n"


def svg_imports():
    # Twenty groups, each clipped and masked by the next: 2^21 instances in 1.8 KB.
    chain = "".join("<g id='e%d'%s><rect width='50' height='50'/></g>" % (
        i, " clip-path='url(#e%d)' mask='url(#e%d)'" % (i + 1, i + 1) if i < 19 else "") for i in range(20))
    write("svg_import", "clip-and-mask-chain.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><defs>%s</defs>"
          "<g clip-path='url(#e0)' mask='url(#e0)'><rect width='100' height='100' fill='red'/></g></svg>" % chain)

    # Files under 1 MB that once cost seconds and gigabytes to open, draw or write as PDF.
    root = ("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
            "width='100' height='100' viewBox='0 0 100 100'>")
    # 60,000 svg elements, each inside the one before (660 KB).
    write("svg_import", "nested-svg-elements.svg",
          root + "<svg>" * 60000 + "<rect width='10' height='10'/>" + "</svg>" * 60000 + "</svg>")
    # Masks fifteen deep, each holding two shapes masked by the next: 2^15 masked shapes.
    masks = "".join("<mask id='m%d'>%s</mask>" % (k, "".join(
        "<rect x='%d' width='100' height='100' fill='white'%s/>" % (
            i, " mask='url(#m%d)'" % (k + 1) if k < 14 else "") for i in range(2))) for k in range(15))
    write("svg_import", "mask-fan-out.svg",
          root + "<defs>" + masks + "</defs><rect width='100' height='100' fill='red' mask='url(#m0)'/></svg>")
    # Clip paths sixteen deep, each holding two shapes clipped by the next: 2^16 clipped shapes.
    clips = "".join("<clipPath id='c%d'>%s</clipPath>" % (k, "".join(
            "<rect x='%d' width='100' height='100'%s/>" % (
                i, " clip-path='url(#c%d)'" % (k + 1) if k < 15 else "") for i in range(2))) for k in range(16))
    write("svg_import", "clip-fan-out.svg",
          root + "<defs>" + clips + "</defs><rect width='100' height='100' fill='red' clip-path='url(#c0)'/></svg>")
    # Ten symbols, each using the one before ten times: one use stands for 10^10 shapes.
    symbols = "<symbol id='s0' viewBox='0 0 10 10'><rect width='10' height='10'/></symbol>" + "".join(
        "<symbol id='s%d' viewBox='0 0 10 10'>%s</symbol>" % (k, "<use href='#s%d'/>" % (k - 1) * 10)
        for k in range(1, 11))
    write("svg_import", "use-of-symbols-fan-out.svg", root + "<defs>" + symbols + "</defs><use href='#s10'/></svg>")
    write("svg_import", "far-handle-curves-stroked-wide.svg", far_handle_curves_stroked(300))
    # Thousands of them cross every row of a preview: stroked whole, Cairo's rasteriser keeps
    # tens of thousands of lines sorted row by row.
    write("svg_import", "far-handle-curves-stroked-dense.svg", far_handle_curves_stroked(1000))
    # Two hundred closed curves with far handles stroked 1e12 wide with miter joins, after a
    # corner that turns right back: at any width that covers the same area, Cairo turns the
    # pen (millions of vertices a turn) along every bend of each curve when a PDF page ends.
    random = __import__("random").Random(12)
    loops = "".join("M%d %dC%d %d %d %d %d %dZ" % (x, y, x + random.randint(-99999, 99999), y + random.randint(-99999, 99999),
                                                  x + random.randint(-99999, 99999), y + random.randint(-99999, 99999),
                                                  x + 1, y + 1)
                    for x, y in ((random.randint(0, 1000), random.randint(0, 1000)) for _ in range(200)))
    write("svg_import", "far-handle-loops-and-a-u-turn-wider-than-any-page.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'><path d='M500 500H600H500%s' fill='none' "
          "stroke='black' stroke-width='1e12'/></svg>" % loops)
    # Translucent groups of a page-size shape, each holding ten uses of the one below, four
    # deep, ten of the top one in a group used once from a moved group: 11,110 page-size
    # groups drawn offscreen, behind one use of the body.
    groups = "".join("<g id='g%d' opacity='0.5'><rect width='100' height='100' fill='red'/>%s</g>" % (
        k, "<use xlink:href='#g%d'/>" % (k - 1) * 10 if k > 0 else "<rect x='1' width='99' height='100' fill='blue'/>")
        for k in range(4))
    write("svg_import", "translucent-group-fan-out-in-one-use.svg",
          root + "<defs>" + groups + "<g id='all'>" + "".join("<use xlink:href='#g3' x='%d'/>" % i for i in range(10)) +
          "</g></defs><g transform='translate(-5 0)'><use xlink:href='#all'/></g></svg>")
    # Fifty page-size shapes filled with a gradient that starts over every millionth of a unit
    # (its y of 2 keeps the length in units), or reflects off circles as close: a PDF page of
    # them wrote one function per repeat, gigabytes, from 4 KB.
    gradients = ("<defs><linearGradient id='l' gradientUnits='userSpaceOnUse' y1='2' y2='2' x2='1e-6' "
                 "spreadMethod='repeat'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
                 "</linearGradient><radialGradient id='r' gradientUnits='userSpaceOnUse' cx='50' cy='50' r='1e-6' "
                 "spreadMethod='reflect'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
                 "</radialGradient></defs>")
    write("svg_import", "gradients-repeating-every-millionth.svg", root + gradients + "".join(
        "<rect width='100' height='100' fill='url(#%s)'/>" % ("l" if i % 2 else "r") for i in range(50)) + "</svg>")
    # One gradient of 5,000 stops filling 50 shapes: Cairo takes a gradient's stops in a time
    # that grows with the square of their count, for every shape.
    stops = "".join("<stop offset='%.6f' stop-color='#%02x00%02x'/>" % (i / 4999, 255 - i * 255 // 4999, i * 255 // 4999)
                    for i in range(5000))
    write("svg_import", "gradient-of-5000-stops.svg", root + "<defs><linearGradient id='g'>" + stops +
          "</linearGradient></defs>" + "".join("<rect x='%d' width='50' height='100' fill='url(#g)'/>" % i
                                              for i in range(50)) + "</svg>")

    # A page-size pattern whose tile holds ten page-size shapes filled with the pattern below,
    # four deep: a bitmap drew 11,110 tiles of up to 2048 x 2048 pixels one by one (32 s at
    # 3,000 pixels, from 3 KB).
    patterns = "<pattern id='p0' width='1000' height='1000' patternUnits='userSpaceOnUse'>" \
               "<circle cx='500' cy='500' r='400' fill='red'/></pattern>" + "".join(
                   "<pattern id='p%d' width='1000' height='1000' patternUnits='userSpaceOnUse'>%s</pattern>" % (
                       k, "".join("<rect x='%d' width='1000' height='1000' fill='url(#p%d)'/>" % (i, k - 1)
                                  for i in range(10))) for k in range(1, 5))
    write("svg_import", "pattern-fan-out-4-deep.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000' viewBox='0 0 1000 1000'><defs>" +
          patterns + "</defs><rect width='1000' height='1000' fill='url(#p4)'/></svg>")


def far_handle_curves_stroked(count):
    """Curves starting anywhere on a canvas of 1000 units whose handles lie up to 99,999 units
    away, `count` open ones stroked 30 wide with round caps and `count` closed ones with round
    joins: a PDF page worked through every cap and join of the whole curves (2,000 of them took
    seconds and hundreds of megabytes)."""
    random = __import__("random").Random(99999)

    def curves(closed):
        data = []
        for _ in range(count):
            x, y = random.randint(0, 1000), random.randint(0, 1000)
            h = [random.randint(-99999, 99999) for _ in range(4)]
            data.append("M%d %dC%d %d %d %d %d %d%s" % (x, y, x + h[0], y + h[1], x + h[2], y + h[3],
                                                        x + random.randint(-3, 3), y + random.randint(-3, 3),
                                                        "Z" if closed else ""))
        return "".join(data)

    return ("<svg xmlns='http://www.w3.org/2000/svg' width='300' height='300' viewBox='0 0 1000 1000'>"
            "<path fill='none' stroke='#36c' stroke-width='30' stroke-linecap='round' d='%s'/>"
            "<path fill='none' stroke='#c63' stroke-width='12' stroke-linejoin='round' d='%s'/></svg>" %
            (curves(False), curves(True)))


def vector_paths():
    write("vector_parser", "square.eps", eps("newpath 10 10 moveto 90 10 lineto 90 90 lineto 10 90 lineto closepath fill\n"))
    write("vector_parser", "aliases.eps", eps("n 0 0 m 50 0 l 50 50 25 75 0 50 c h f\n",
                                              "/n {newpath} bind def /m {moveto} bind def /l {lineto} bind def\n"
                                              "/c {curveto} bind def /h {closepath} bind def /f {fill} bind def\n"))
    write("vector_parser", "cairo-like.eps", eps("q 1 0 0 1 5 5 cm 0.5 g 0 0 40 20 re f Q\n"
                                                 "q 2 0 0 2 0 0 cm 1 0 0 rg 3 w 0 0 m 10 10 l S Q\n"))
    write("vector_parser", "nesting.eps", eps("q " * 300 + "0 0 m 1 1 l S " + "Q " * 300 + "\n"))
    # A loop of 10^8 strokes in 140 bytes: the path reader runs no loops, and Ghostscript stops it
    # at its limit.
    write("vector_parser", "stroke-loop.eps",
          "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
          "0 1 100000000 { pop 0 0 moveto 1 1 lineto stroke } for\nshowpage\n%%EOF\n")
    write("vector_parser", "huge-numbers.eps", eps("1e308 1e308 moveto -1e308 1e308 lineto 1e999 0 lineto closepath fill\n"))
    write("vector_parser", "shapes.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
          "<rect x='10' y='10' width='30' height='20' fill='#3a6'/>"
          "<circle cx='60' cy='60' r='15' stroke='red' stroke-width='2'/>"
          "<path d='M10 90 Q 30 60 50 90 T 90 90 A 10 20 30 1 0 70 70 z' fill-rule='evenodd'/>"
          "<g transform='translate(5 5) scale(2)'><polygon points='0,0 5,0 5,5'/></g></svg>")
    write("vector_parser", "huge-numbers.svg",
          "<svg xmlns='http://www.w3.org/2000/svg'><path d='M1e308 1e308 L-1e308 0 L 1e999 5 Z'/>"
          "<rect width='1e308' height='1e308' transform='scale(1e308)'/></svg>")
    # Numbers no double holds, one shape each, and in a stroke width.
    write("vector_parser", "overflow.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80' viewBox='0 0 120 80'>"
          "<path d='M10 10 L1e400 10 L20 20 Z' stroke-width='1e400'/><polygon points='30,10 inf,10 40,20'/>"
          "<circle cx='60' cy='15' r='nan'/><path d='M70 10 L1e308 10 L-1e308 20 Z'/>"
          "<rect x='10' y='40' width='-1e400' height='20'/><ellipse cx='60' cy='50' rx='Infinity' ry='10'/>"
          "</svg>")
    # Copies by <use> within copies, a copy of its own group, and nested group transforms.
    uses = "<defs><rect id='u0' width='1' height='1'/>"
    for level in range(1, 8):
        uses += "<g id='u%d' transform='translate(1 0)'>" % level
        uses += "".join("<use xlink:href='#u%d' x='%d'/>" % (level - 1, copy) for copy in range(6))
        uses += "</g>"
    write("vector_parser", "use-copies.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' viewBox='0 0 50 50'>"
          + uses + "</defs><g transform='scale(0.5)'><g transform='rotate(10)'><use href='#u7'/></g></g>"
          "<g id='self'><circle r='3'/><use href='#self' x='5'/></g><!-- <rect width='999'/> --></svg>")
    # Files made to make the outline reader's work run away, each stopped by its budget: a long
    # path copied 10^6 times by six levels of <use>, empty groups copied 10^10 times, a chain of
    # copies 60 deep, a wide group copied 10^4 times, a long polygon copied 10^4 times.
    def levels(first, count, copies=10):
        text = ""
        for level in range(1, count + 1):
            text += "<g id='l%d'>" % level
            text += "".join("<use href='#%s' y='%d'/>" % (first if level == 1 else "l%d" % (level - 1), copy)
                            for copy in range(copies))
            text += "</g>"
        return text + "</defs><use href='#l%d'/>" % count

    def svg_text(body):
        return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>" + body + "</svg>"

    write("vector_parser", "use-of-long-path.svg",
          svg_text("<defs><path id='p' d='M0 0" + " l1 1 1-1" * 4000 + "'/>" + levels("p", 6)))
    write("vector_parser", "use-of-empty-groups.svg",
          svg_text("<defs><g id='e'></g>" + levels("e", 10) + "<rect width='1' height='1'/>"))
    write("vector_parser", "use-chain.svg",
          svg_text("<defs><rect id='l0' width='1' height='1'/>" +
                   "".join("<g id='l%d'><use href='#l%d' x='1'/></g>" % (i, i - 1) for i in range(1, 61)) +
                   "</defs><use href='#l60'/>"))
    write("vector_parser", "use-of-wide-group.svg",
          svg_text("<defs><g id='w'>" + " " * 20000 + "<rect width='1' height='1' fill='none'/></g>" + levels("w", 4)))
    write("vector_parser", "use-of-long-polygon.svg",
          svg_text("<defs><polygon id='q' points='" + "1,2 -3-4 " * 2500 + "'/>" + levels("q", 4)))
    # Path data and points the grammar reads: repeats of every command, numbers without
    # separators, arc flags written together (many of them), errors that end the drawing.
    write("vector_parser", "grammar.svg",
          svg_text("<path d='m 12.5,5 c 1.385,0 2.5,1.115 2.5,2.5 0,1.385 -1.115,2.5 -2.5,2.5 z M0 0 h5 5 v5 5 "
                   "q1 1 2 0 1 1 2 0 t2 0 2 0 s1 1 2 0 1 1 2 0 a1 1 0 00.5.5 1 1 0 1110 10 M-4-104L1e+1-.5.5 x 3'/>"
                   "<polygon points='-4,4 -4,-104 104,-104 104,4 -4,4'/><polyline points='1 2 3'/>"
                   "<path d='M0 0" + " a1 1 0 0010 0" * 3000 + "'/>"))
    # Paint that draws nothing, inherited, from style attributes and class rules.
    write("vector_parser", "paint.svg",
          svg_text("<style><![CDATA[ .n, .m { fill: none } /* x */ .w{fill:#fff;opacity:50%} ]]></style>"
                   "<g style='fill:none'><rect width='10' height='10'/><rect class='w' width='5' height='5'/></g>"
                   "<g opacity='0'><circle r='4'/></g><rect class='n m' width='9' height='9' style='stroke:#000'/>"
                   "<line x2='5' y2='5'/><rect width='3' height='3' rx='5' ry='-1' visibility='hidden'/>"))
    # A long class rule named by many elements, and groups nested deep with closing tags of
    # other names.
    write("vector_parser", "class-rule.svg",
          svg_text("<style>.a{fill:#" + "f" * 20000 + "}</style>" + "<rect class='a' width='1' height='1'/>" * 2000))
    write("vector_parser", "nesting.svg", svg_text("<g>" * 20000 + "</x>" * 20000 + "<rect width='1' height='1'/>"))
    write("vector_parser", "clip-copies.eps",
          eps("0 0 m 10 0 l 10 10 l h f\n0 0 m" + " 1 1 l" * 10000 + "\n" + "clip\n" * 3000 + "f\n"))


# ---- The pictures a PDF claims ----

def pdf_image_scans():
    """The PDFs of the image corpus, for the picture count alone (fast enough to fuzz for long)."""
    for name in sorted(os.listdir(os.path.join(ROOT, "image"))):
        if name.endswith(".pdf"):
            with open(os.path.join(ROOT, "image", name), "rb") as source:
                write("pdf_image_scan", name, source.read())
    # An update's trailer without /Encrypt after an encrypted file, and an /Encrypt in a page.
    plain = encrypted_pdfs()["encrypted-rc4-128-honest.pdf"]
    write("pdf_image_scan", "encrypted-update-without-encrypt.pdf", plain + b"trailer\n<< /Size 8 /Root 1 0 R >>\n")
    write("pdf_image_scan", "encrypt-in-a-page.pdf",
          inline_image_pdf(3, 40, 30).replace(b"/Type /Page ", b"/Type /Page /Encrypt 1 0 R "))


# ---- PDF pages drawn: pictures whose data decodes to more than their dictionaries say ----

def end_of_band_jpeg(width, height, scans=1):
    """A grey progressive JPEG whose scans are all end-of-band runs of 32,767 blocks: a few hundred
    bytes that a decoder takes to hold the coefficients of the whole picture (2 bytes a sample)."""
    def segment(marker, payload):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    for table in (0x00, 0x10):
        out += segment(0xC4, bytes([table, 1]) + b"\x00" * 15 + bytes([0x00 if table == 0 else 0xE0]))
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    bits = ""
    left = blocks
    while left > 0:
        bits += "0" + "1" * 14
        left -= 32767
    bits += "1" * (-len(bits) % 8)
    data = bytearray()
    for i in range(0, len(bits), 8):
        byte = int(bits[i:i + 8], 2)
        data.append(byte)
        if byte == 0xFF:
            data.append(0)
    for _ in range(scans):
        out += segment(0xDA, bytes([1, 1, 0x00, 1, 63, 0x00])) + bytes(data)
    return out + b"\xff\xd9"


def jpx_codestream(width, height):
    """A JPEG 2000 codestream of one grey plane of width x height in one tile of one empty packet."""
    siz = struct.pack(">HHIIIIIIIIH", 41, 0, width, height, 0, 0, width, height, 0, 0, 1) + b"\x07\x01\x01"
    cod = struct.pack(">H", 12) + b"\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01"
    qcd = struct.pack(">H", 4) + b"\x40\x40"
    sot = struct.pack(">HHIBB", 10, 0, 0, 0, 1)
    return (b"\xff\x4f\xff\x51" + siz + b"\xff\x52" + cod + b"\xff\x5c" + qcd + b"\xff\x90" + sot +
            b"\xff\x93\x00\xff\xd9")


def jp2_file(width, height):
    def box(kind, content):
        return struct.pack(">I", len(content) + 8) + kind + content
    ihdr = struct.pack(">IIH", height, width, 1) + b"\x07\x07\x00\x00"
    return (box(b"jP  ", b"\x0d\x0a\x87\x0a") + box(b"ftyp", b"jp2 \x00\x00\x00\x00jp2 ") +
            box(b"jp2h", box(b"ihdr", ihdr) + box(b"colr", b"\x01\x00\x00" + struct.pack(">I", 17))) +
            box(b"jp2c", jpx_codestream(width, height)))


def jbig2_page(width, height):
    """Embedded JBIG2 segments: a page of width x height, an immediate generic region over it whose
    few bytes of arithmetic-coded data decode pixel by pixel, the page's end."""
    def segment(number, kind, data):
        return struct.pack(">IB", number, kind) + b"\x00\x01" + struct.pack(">I", len(data)) + data
    page = struct.pack(">IIII", width, height, 0, 0) + b"\x00\x00\x00"
    region = (struct.pack(">IIII", width, height, 0, 0) + b"\x00" + b"\x00" + b"\x03\xff\xfd\xff\x02\xfe\xfe\xfe" +
              b"\x00\x00\x00\x00")
    return segment(0, 48, page) + segment(1, 38, region) + segment(2, 49, b"")


def picture_data_pdf(filter_, data, stated=100):
    """A page drawing one grey picture whose dictionary says stated x stated, its data under `filter_`."""
    content = b"q 200 0 0 200 0 0 cm /Im0 Do Q\n"
    return assembled_pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        b"/Resources << /XObject << /Im0 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content),
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Filter %s /Length %d >>\nstream\n%s\nendstream" % (stated, stated, filter_, len(data), data)])


def pdf_pages():
    seeds = {
        "jpeg-progressive-30000-says-100.pdf": picture_data_pdf(b"/DCTDecode", end_of_band_jpeg(30000, 30000)),
        "jpeg-deflated-30000-says-100.pdf":
            picture_data_pdf(b"[/FlateDecode /DCTDecode]", zlib.compress(end_of_band_jpeg(30000, 30000), 9)),
        "jpeg-progressive-100-honest.pdf": picture_data_pdf(b"/DCTDecode", end_of_band_jpeg(100, 100)),
        "jpx-codestream-30000-says-100.pdf": picture_data_pdf(b"/JPXDecode", jpx_codestream(30000, 30000)),
        "jp2-60000-says-100.pdf": picture_data_pdf(b"/JPXDecode", jp2_file(60000, 60000)),
        "jpx-codestream-100-honest.pdf": picture_data_pdf(b"/JPXDecode", jpx_codestream(100, 100)),
        "jbig2-30000-says-100.pdf": picture_data_pdf(b"/JBIG2Decode", jbig2_page(30000, 30000)),
        "jbig2-100-honest.pdf": picture_data_pdf(b"/JBIG2Decode", jbig2_page(100, 100)),
        "image-bomb-20000-1bit.pdf": image_bomb_pdf(20000, 20000),
        "form-fan-out-9x10.pdf": form_fan_out_pdf(9, 10),
        "form-fan-out-3x4-honest.pdf": form_fan_out_pdf(3, 4),
    }
    for name, data in seeds.items():
        write("pdf_page", name, data)
        if "honest" not in name:
            write("pdf_image_scan", name, data)


if __name__ == "__main__":
    property_lists()
    keyed_archives()
    typed_streams()
    images()
    pdf_image_scans()
    pdf_pages()
    documents()
    whole_documents()
    chain_documents()
    copies_documents()
    svg_exports()
    svg_imports()
    vector_paths()
