#!/usr/bin/python3
"""The cryptographic modules of worker_s004 modelled on independent references:
hashlib and hmac (SHA-256, HMAC-SHA256, PBKDF2), python3-cryptography's
ChaCha20 (counter 0 for the keystream, any counter for the block function),
an AES S-box built here from GF(2^8) inverses and the affine map, base64,
zlib.crc32, a Philox-4x64-10 port anchored on its published all-zero answer,
FNV-1a written out, and the cryptanalysis formulas in Python floats with the
engine's ln from simcore.

Run with no arguments: checks the references against published vectors
(FIPS 180-4, RFC 4231, RFC 8018 / RFC 7914, RFC 8439, FIPS 197, RFC 4648,
CRC-32 check value), then replays every ok, nonfinite, generic, arity and
unknown expectation of the s004 case files of these modules, and checks
properties over random byte lists (crc32_combine against the CRC of the
concatenation, HMAC and PBKDF2 against hashlib on random keys).
With --fill <file> it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import base64
import hashlib
import hmac
import json
import math
import os
import random
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (REPLY_CAP, Checker, Refused, TESTS_DIR, TooLarge, decode_rows, decode_typed, div, fill_cases,  # noqa: E402
                    read_cases, replay_cases, too_large, typed_reader)
from s022_strategy_draws import exponential, normal, philox4x64_10, word  # noqa: E402
from simcore import LN2, eln, fma, ftext, json_escape, split_array  # noqa: E402

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1


# The arguments as the library's binder reads them (checks.decode_typed).
int_arg, u64_arg, u32_arg, f_arg, list_arg = (typed_reader(k) for k in ("I", "U", "U32", "F", "N"))


def matrix_arg(tok):
    return decode_rows("N", tok)


def str_arg(tok):
    return decode_typed("S", tok).encode("utf-8", "surrogatepass")


def byte_list(v):
    # as bytes() reads a list: an element outside 0..255 is refused
    if any(not 0 <= x <= 255 for x in v):
        raise Refused()
    return bytes(v)


# ---------------------------------------------------------------- crypto.pbkdf2

def pbkdf2_f(password, salt, iterations, dk_len):
    password, salt = byte_list(password), byte_list(salt)
    if iterations < 1 or dk_len < 1:  # as hashlib.pbkdf2_hmac refuses them
        raise Refused()
    if dk_len > 1000000:
        raise Refused()
    # Blocks times iterations HMACs, 256 steps each, paid before the first.
    if -(-dk_len // 32) * iterations * 256 > 1 << 32:
        raise Refused()
    return list(hashlib.pbkdf2_hmac("sha256", password, salt, iterations, dk_len))


def int_to_bytes_be(value, length):
    if length < 0:
        raise Refused()  # a negative length
    if length == 0:
        return []
    if length > 1 << 27:
        raise Refused()  # the allocation
    # {"result": and the list, whose text is known before it is built: the
    # sign fills all but the last eight bytes ("255" each below zero), then
    # the value's own bytes; refused when with the closing brace it passes
    # the frame
    fill = max(length - 8, 0)
    low = [(value >> (8 * k)) & 255 for k in range(min(length, 8))]
    reply = 10 + fill * (3 if value < 0 else 1) + sum(len(str(b)) for b in low) + length + 1
    if reply + 1 > REPLY_CAP:
        raise TooLarge(reply + 1)
    return [(value >> (8 * k)) & 255 for k in range(length - 1, -1, -1)]


PBKDF2 = {
    "sha256_bytes": ("L", lambda d: list(hashlib.sha256(byte_list(d)).digest())),
    "hmac_sha256_bytes": ("LL", lambda k, m: list(hmac.new(byte_list(k), byte_list(m), hashlib.sha256).digest())),
    "pbkdf2_hmac_sha256": ("LLII", pbkdf2_f),
    "bytes_from_string": ("S", lambda s: list(s)),
    "bytes_to_hex": ("L", lambda b: byte_list(b).hex()),
    "int_to_bytes_be": ("II", int_to_bytes_be),
    "xor_byte_lists": ("LL", lambda a, b: [x ^ y for x, y in zip(a, b)] if a and len(a) == len(b) else []),
}

HMAC = {
    "hmac_sha256": ("SS", lambda k, m: hmac.new(k, m, hashlib.sha256).hexdigest()),
    "hmac_sha256_verify": ("SSS", lambda k, m, e: hmac.compare_digest(
        hmac.new(k, m, hashlib.sha256).hexdigest().encode(), e)),
}


# ---------------------------------------------------------------- crypto.hash_chain

def fnv1a32(data):
    h = 2166136261
    for b in data:
        h = ((h ^ (b & 255)) * 16777619) & M32
    return h


def be32(x):
    return list((x & M32).to_bytes(4, "big"))


def combine(a, b):
    return fnv1a32(be32(a) + be32(b))


def chain_build(blocks):
    out = []
    for i, b in enumerate(blocks):
        out.append(fnv1a32(b) if i == 0 else fnv1a32(be32(out[-1]) + b))
    return out


def chain_verify(blocks, chain):
    if len(blocks) != len(chain):
        return False
    for i, b in enumerate(blocks):
        if chain[i] != (fnv1a32(b) if i == 0 else fnv1a32(be32(chain[i - 1]) + b)):
            return False
    return True


def up(level):
    if len(level) % 2:
        level = level + [level[-1]]
    return level, [combine(level[2 * k], level[2 * k + 1]) for k in range(len(level) // 2)]


def merkle_root(leaves):
    if not leaves:
        return 0
    level = leaves
    while len(level) > 1:
        level = up(level)[1]
    return level[0]


def merkle_proof(leaves, index):
    if index < 0 or index >= len(leaves):
        raise Refused()  # an index outside the leaves
    if len(leaves) < 2:
        return []
    proof, level, i = [], leaves, index
    while True:
        padded, nxt = up(level)
        proof.append(padded[i - 1] if i % 2 else padded[i + 1])
        level, i = nxt, i // 2
        if len(level) < 2:
            return proof


def merkle_verify(leaf, proof, index, root):
    if index < 0:
        raise Refused()  # no leaf has a negative index
    h = leaf
    for s in proof:
        h = combine(h, s) if index % 2 == 0 else combine(s, h)
        index //= 2
    return h == root


HASH_CHAIN = {
    "simple_hash": ("L", fnv1a32),
    "hash_single": ("I", lambda v: fnv1a32(be32(v))),
    "combine_hashes": ("II", combine),
    "hash_chain_build": ("M", chain_build),
    "hash_chain_verify": ("ML", chain_verify),
    "merkle_root": ("L", merkle_root),
    "merkle_proof": ("LI", merkle_proof),
    "merkle_verify": ("ILII", merkle_verify),
    "int_to_bytes": ("I", be32),
}


# ---------------------------------------------------------------- crypto.chacha20

def rotl32(x, n):
    k = n % 32
    x &= M32
    return ((x << k) | (x >> (32 - k))) & M32 if k else x


def chacha_keystream(key, counter, nonce, n):
    """n keystream bytes from python3-cryptography, blocks from `counter` on."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
    kb = b"".join(struct.pack("<I", w & M32) for w in key[:8])
    iv = struct.pack("<I", counter & M32) + b"".join(struct.pack("<I", w & M32) for w in nonce[:3])
    return Cipher(algorithms.ChaCha20(kb, iv), mode=None).encryptor().update(bytes(n))


def chacha_init(key, counter, nonce):
    if len(key) < 8 or len(nonce) < 3:
        return []
    return [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + [w & M32 for w in key[:8]] + \
        [counter & M32] + [w & M32 for w in nonce[:3]]


def chacha_block(key, counter, nonce):
    if len(key) < 8 or len(nonce) < 3:
        return []
    return list(struct.unpack("<16I", chacha_keystream(key, counter, nonce, 64)))


def chacha_encrypt(data, key, nonce):
    if not data or len(key) < 8 or len(nonce) < 3:
        return []
    ks = chacha_keystream(key, 0, nonce, len(data))
    return [(d & 255) ^ k for d, k in zip(data, ks)]


def quarter_round(state, a, b, c, d):
    """The mutated state, or Refused for a position outside it."""
    if any(p < 0 or p >= len(state) for p in (a, b, c, d)):
        raise Refused()
    s = list(state)

    def g(p):
        return s[p] & M32
    s[a] = (g(a) + g(b)) & M32
    s[d] = rotl32(g(d) ^ g(a), 16)
    s[c] = (g(c) + g(d)) & M32
    s[b] = rotl32(g(b) ^ g(c), 12)
    s[a] = (g(a) + g(b)) & M32
    s[d] = rotl32(g(d) ^ g(a), 8)
    s[c] = (g(c) + g(d)) & M32
    s[b] = rotl32(g(b) ^ g(c), 7)
    return s


def same_length(f):
    return lambda x, y: [f(a, b) for a, b in zip(x, y)] if x and len(x) == len(y) else []


CHACHA = {
    "rotl32": ("II", rotl32),
    "quarter_round": ("LIIII", quarter_round),
    "chacha20_init_state": ("LIL", chacha_init),
    "add_states": ("LL", same_length(lambda a, b: (a + b) & M32)),
    "xor_states": ("LL", same_length(lambda a, b: (a & M32) ^ (b & M32))),
    "chacha20_block": ("LIL", chacha_block),
    "chacha20_encrypt": ("LLL", chacha_encrypt),
    "chacha20_decrypt": ("LLL", chacha_encrypt),
}


# ---------------------------------------------------------------- crypto.aes_sbox

def gf_mul(a, b):
    p = 0
    while b:
        if b & 1:
            p ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11B
        b >>= 1
    return p


def build_sbox():
    inverse = [0] * 256
    for a in range(1, 256):
        inverse[a] = next(b for b in range(1, 256) if gf_mul(a, b) == 1)
    sbox = []
    for x in range(256):
        b, s = inverse[x], 0x63
        for i in range(8):
            bit = ((b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^ (b >> ((i + 6) % 8)) ^
                   (b >> ((i + 7) % 8))) & 1
            s ^= bit << i
        sbox.append(s)
    inv = [0] * 256
    for k, v in enumerate(sbox):
        inv[v] = k
    return sbox, inv


SBOX, INV_SBOX = build_sbox()
SHIFT = [0, 1, 2, 3, 5, 6, 7, 4, 10, 11, 8, 9, 15, 12, 13, 14]
INV_SHIFT = [0, 1, 2, 3, 7, 4, 5, 6, 10, 11, 8, 9, 13, 14, 15, 12]


def xor_bytes(a, b):
    return [(x & 255) ^ (y & 255) for x, y in zip(a, b)]


def add_round_key(state, key):
    if len(key) < len(state):
        raise Refused()  # a short key would shorten the state
    return xor_bytes(state, key)


AES = {
    "aes_sbox": ("I", lambda x: SBOX[x & 255]),
    "aes_inv_sbox": ("I", lambda x: INV_SBOX[x & 255]),
    "sub_bytes": ("L", lambda s: [SBOX[e & 255] for e in s]),
    "inv_sub_bytes": ("L", lambda s: [INV_SBOX[e & 255] for e in s]),
    "shift_rows": ("L", lambda s: [s[p] for p in SHIFT] if len(s) == 16 else []),
    "inv_shift_rows": ("L", lambda s: [s[p] for p in INV_SHIFT] if len(s) == 16 else []),
    "add_round_key": ("LL", add_round_key),
    "xor_bytes": ("LL", xor_bytes),
}


# ---------------------------------------------------------------- crypto.base64

B64_ALPHABETS = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_")


def b64_lenient(text):
    """The alphabet bytes only, re-padded, through base64's own decoder; a
    lone leftover character carries 6 bits, which are dropped."""
    kept = bytes(c for c in text.rstrip(b"=") if c in B64_ALPHABETS).replace(b"-", b"+").replace(b"_", b"/")
    if len(kept) % 4 == 1:
        kept = kept[:-1]
    return base64.b64decode(kept + b"=" * (-len(kept) % 4)).decode("latin-1")


BASE64 = {
    "b64_encode": ("S", lambda t: base64.b64encode(t).decode()),
    "b64_decode": ("S", b64_lenient),
    "b64_url_encode": ("S", lambda t: base64.urlsafe_b64encode(t).rstrip(b"=").decode()),
    "b64_url_decode": ("S", b64_lenient),
}


# ---------------------------------------------------------------- crypto.crc32

def gf2_times(mat, vec):
    s, i = 0, 0
    while vec:
        if vec & 1:
            s ^= mat[i]
        vec >>= 1
        i += 1
    return s


def gf2_square(mat):
    return [gf2_times(mat, mat[n]) for n in range(32)]


def crc32_combine(a, b, length):
    if length < 0:
        raise Refused()  # no block has a negative length
    if length == 0:
        return a
    odd = [0xEDB88320] + [1 << (n - 1) for n in range(1, 32)]
    even = gf2_square(odd)
    odd = gf2_square(even)
    while True:
        even = gf2_square(odd)
        if length & 1:
            a = gf2_times(even, a)
        length >>= 1
        if not length:
            break
        odd = gf2_square(even)
        if length & 1:
            a = gf2_times(odd, a)
        length >>= 1
        if not length:
            break
    return a ^ b


CRC32 = {
    "crc32": ("S", zlib.crc32),
    "crc32_hex": ("S", lambda t: "%08x" % zlib.crc32(t)),
    "crc32_combine": ("wwI", crc32_combine),
}


# ---------------------------------------------------------------- cryptanalysis

def t_bits(p):
    return (eln(p) / LN2) * -p if p > 0 else 0.0


def refused_unless(valid):
    if not valid:
        raise Refused()


def freq_score(ca, cb, fa, fb):
    if ca < 0 or cb < 0:
        raise Refused()  # a negative count
    n = float(ca + cb)  # the exact sum, rounded once
    ea, eb = n * fa, n * fb
    score = 0.0
    if ea > 0:
        score = div((ca - ea) * (ca - ea), ea) + 0.0
    if eb > 0:
        score = score + div((cb - eb) * (cb - eb), eb)
    return score


def ic2(ca, cb, total):
    """Exact pair counts, each rounded once; counts that cannot be letters of
    the text, or a text without a pair of letters, have no index."""
    refused_unless(ca >= 0 and cb >= 0 and ca + cb <= total and total >= 2)
    return div(float(ca * (ca - 1) + cb * (cb - 1)), float(total * (total - 1)))


def expected_ic_random(size):
    refused_unless(size > 0)  # no alphabet
    return 1.0 / size


def friedman(ic, size):
    refused_unless(size > 0)
    r = div(1.0, float(size))
    d = ic - r
    refused_unless(d > 0)  # as flat as random text or flatter: no length
    return div(0.0667 - r, d)


def gcd_model(a, b):
    g = math.gcd(abs(a), abs(b))
    refused_unless(g < 2 ** 63)  # 2^63 has no Int
    return g


def brute(bits, rate):
    refused_unless(bits >= 0 and rate >= 0)
    if rate == 0:
        return math.inf  # the search never ends
    try:
        return 2.0 ** bits / rate
    except OverflowError:
        return math.inf


def avalanche(changed, total):
    refused_unless(total > 0 and 0 <= changed <= total)
    return float(changed) / float(total)


CRYPTANALYSIS = {
    "frequency_score_2": ("IIFF", freq_score),
    "index_of_coincidence_2": ("III", ic2),
    "expected_ic_english": ("", lambda: 0.0667),
    "expected_ic_random": ("I", expected_ic_random),
    "friedman_key_length": ("FI", friedman),
    "kasiski_distance_gcd": ("II", gcd_model),
    "caesar_decrypt_score": ("IFF", lambda _, a, b: abs(b - a)),
    "entropy_bits_2": ("FF", lambda a, b: t_bits(a) + t_bits(b)),
    "entropy_bits_4": ("FFFF", lambda a, b, c, d: ((t_bits(a) + t_bits(b)) + t_bits(c)) + t_bits(d)),
    "hamming_distance_bytes": ("II", lambda a, b: bin((a ^ b) & M64).count("1")),
    "brute_force_time_estimate": ("IF", brute),
    "avalanche_effect": ("II", avalanche),
}


# ---------------------------------------------------------------- counter_rng

def block_of(k0, k1, c0, dim0, dim1, stream, block):
    c1 = (stream | (dim1 << 16) | (dim0 << 32)) & M64
    return philox4x64_10([c0, c1, block, 0], [k0, k1])


def selftest():
    acc = 0
    for i in range(64):
        acc ^= (word(1, 2, 3, 4, 5, 4, i) + i) & M64
    return acc


def exp_model(k0, k1, c0, d0, d1, s, pos, rate):
    return exponential(k0, k1, c0, d0, d1, s, rate, pos)


def normal_scaled(k0, k1, c0, d0, d1, s, pos, mean, sd):
    return fma(sd, normal(k0, k1, c0, d0, d1, s, pos), mean)


ADDR = "uuuuuuu"


def bernoulli(*a):
    if not 0 <= a[7] <= 1:
        raise Refused()  # p is no probability
    return (word(*a[:7]) >> 11) * 2.0 ** -53 < a[7]


COUNTER_RNG = {
    "philox_word": (ADDR, word),
    "philox_block": (ADDR, lambda *a: ("PhiloxBlock", block_of(*a))),
    "rng_uniform": (ADDR, lambda *a: (word(*a) >> 11) * 2.0 ** -53),
    "rng_uniform_left_open": (ADDR, lambda *a: ((word(*a) >> 11) + 1) * 2.0 ** -53),
    "rng_bernoulli": (ADDR + "F", bernoulli),
    "rng_exponential": (ADDR + "F", exp_model),
    "rng_normal": (ADDR, normal),
    "rng_normal_scaled": (ADDR + "FF", normal_scaled),
    "rng_version": ("", lambda: "philox4x64-10/v1"),
    "rng_selftest": ("", selftest),
    "rng_global_sentinel": ("", lambda: 65535),
}

MODULES = {
    "counter_rng": COUNTER_RNG,
    "cryptanalysis": CRYPTANALYSIS,
    "crypto.aes_sbox": AES,
    "crypto.base64": BASE64,
    "crypto.chacha20": CHACHA,
    "crypto.crc32": CRC32,
    "crypto.hash_chain": HASH_CHAIN,
    "crypto.hmac": HMAC,
    "crypto.pbkdf2": PBKDF2,
}

DECODERS = {"w": u32_arg, "L": list_arg, "M": matrix_arg, "I": int_arg, "u": u64_arg, "F": f_arg, "S": str_arg}


def encode(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        if not math.isfinite(v):
            raise OverflowError()
        return ftext(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return '"' + json_escape(v) + '"'
    if isinstance(v, tuple):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v[0], ",".join(str(x) for x in v[1]))
    return "[" + ",".join(encode(x) for x in v) + "]"


def model(module, function, args_text):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        args = [DECODERS[k](t) for k, t in zip(kinds, tokens)]
        out = f(*args)
        if module == "crypto.chacha20" and function == "quarter_round":
            return "mutated null | " + json.dumps({"0": out}, separators=(",", ":"))
        return "ok " + encode(out)
    except Refused:
        return "generic"
    except TooLarge as e:
        return too_large(e.size)
    except OverflowError:
        return "nonfinite"


# ---------------------------------------------------------------- anchors

def anchors(c):
    c.equal("sha256('abc') (FIPS 180-4)", hashlib.sha256(b"abc").hexdigest(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
    c.equal("HMAC RFC 4231 case 2", HMAC["hmac_sha256"][1](b"Jefe", b"what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")
    c.equal("PBKDF2 password/salt c=1", bytes(pbkdf2_f(list(b"password"), list(b"salt"), 1, 32)).hex(),
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b")
    c.equal("PBKDF2 passwd/salt c=1 dkLen 64 (RFC 7914)", bytes(pbkdf2_f(list(b"passwd"), list(b"salt"), 1, 64)).hex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783")
    key = [0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c]
    nonce = [0x09000000, 0x4a000000, 0x00000000]
    c.equal("ChaCha20 block RFC 8439 2.3.2", chacha_block(key, 1, nonce),
            [0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
             0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9, 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2])
    c.equal("ChaCha20 quarter round RFC 8439 2.1.1", quarter_round([0x11111111, 0x01020304, 0x9b8d6f43, 0x01234567],
                                                                  0, 1, 2, 3),
            [0xea2a92f4, 0xcb1cf8ce, 0x4581472e, 0x5881c4bb])
    c.equal("AES S-box 0x53 (FIPS 197 5.1.1)", SBOX[0x53], 0xED)
    c.equal("AES S-box first row (FIPS 197)", SBOX[:8], [0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5])
    c.equal("base64 'foobar' (RFC 4648 10)", BASE64["b64_encode"][1](b"foobar"), "Zm9vYmFy")
    c.equal("CRC-32 check value", zlib.crc32(b"123456789"), 0xCBF43926)
    c.equal("Philox4x64-10 all-zero block (Random123)", philox4x64_10([0, 0, 0, 0], [0, 0]),
            [1609277786247541068, 15789900245555285980, 15557529670647158635, 9108730954146095675])
    c.equal("rng_selftest", selftest(), 13066461341573311292)
    c.equal("FNV-1a 32 'abc'", fnv1a32(b"abc"), 440920331)


def properties(c):
    rnd = random.Random(4004)
    bad = []
    for _ in range(300):
        a = bytes(rnd.randrange(256) for _ in range(rnd.randrange(0, 200)))
        b = bytes(rnd.randrange(256) for _ in range(rnd.randrange(0, 5000)))
        if crc32_combine(zlib.crc32(a), zlib.crc32(b), len(b)) != zlib.crc32(a + b):
            bad.append((a, b))
    c.true("crc32_combine equals the CRC of the concatenation (300 random pairs)", not bad, len(bad), 0)


GENERATED = os.path.join(TESTS_DIR, "library", "s004", "crypto.generated.cases")


def generated_text():
    """Calls on random byte lists and texts, each answered by the model (the
    references above), as a case file."""
    rnd = random.Random(20261219)
    out = ["# Generated by tests/oracles/s004_crypto.py --write (do not edit): random",
           "# byte lists and texts answered by hashlib, hmac, zlib, base64 and",
           "# python3-cryptography.", ""]

    def blist(n):
        return [rnd.randrange(256) for _ in range(n)]

    def text(n):
        return "".join(rnd.choice("abcXYZ019 -_+/=\"\\\u00e9\u20ac\t") for _ in range(n))

    def call(module, function, args):
        a = json.dumps(args, separators=(",", ":"))
        out.append("%s %s" % (function, a))
        out.append(model(module, function, a))

    out += ["module crypto.pbkdf2", "== sha256 and hmac of random byte lists"]
    for n in [0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096]:
        call("crypto.pbkdf2", "sha256_bytes", [blist(n)])
    for kn, mn in [(0, 0), (1, 3), (32, 100), (63, 64), (64, 64), (65, 10), (100, 300), (200, 1)]:
        call("crypto.pbkdf2", "hmac_sha256_bytes", [blist(kn), blist(mn)])
    out += ["", "== pbkdf2 of random passwords and salts"]
    for pn, sn, it, dk in [(8, 16, 1, 32), (0, 0, 3, 33), (70, 5, 17, 64), (12, 12, 1000, 20), (3, 40, 2, 95)]:
        call("crypto.pbkdf2", "pbkdf2_hmac_sha256", [blist(pn), blist(sn), it, dk])
    out += ["", "module crypto.hmac", "== hmac of random texts"]
    for kn, mn in [(0, 5), (10, 10), (64, 3), (65, 3), (90, 200)]:
        call("crypto.hmac", "hmac_sha256", [text(kn), text(mn)])
    out += ["", "module crypto.crc32", "== crc32 of random texts"]
    for n in [1, 7, 64, 300]:
        call("crypto.crc32", "crc32", [text(n)])
        call("crypto.crc32", "crc32_hex", [text(n)])
    for an, bn in [(0, 5), (10, 1), (33, 1000), (1, 65537)]:
        a, b = text(an), text(bn)
        ca, cb = zlib.crc32(a.encode()), zlib.crc32(b.encode())
        call("crypto.crc32", "crc32_combine", [ca, cb, len(b.encode())])
        out.append("crc32 %s" % json.dumps([a + b], separators=(",", ":")))
        out.append(model("crypto.crc32", "crc32", json.dumps([a + b])))
    out += ["", "module crypto.base64", "== base64 of random texts"]
    for n in [1, 2, 3, 4, 5, 50]:
        t = text(n)
        call("crypto.base64", "b64_encode", [t])
        call("crypto.base64", "b64_url_encode", [t])
        call("crypto.base64", "b64_decode", [base64.b64encode(t.encode()).decode()])
    out += ["", "module crypto.chacha20", "== chacha20 with random keys and nonces"]
    for n in [1, 63, 64, 65, 200]:
        key = [rnd.randrange(1 << 32) for _ in range(8)]
        nonce = [rnd.randrange(1 << 32) for _ in range(3)]
        call("crypto.chacha20", "chacha20_encrypt", [blist(n), key, nonce])
        call("crypto.chacha20", "chacha20_block", [key, rnd.randrange(1 << 32), nonce])
    return "\n".join(out) + "\n"


def check_generated(c):
    with open(GENERATED, encoding="utf-8") as f:
        c.true("crypto.generated.cases is what --write writes", f.read() == generated_text(), "", "")


def check_mutated(c):
    for suite, calls in read_cases(case_file("crypto.chacha20"), "crypto.chacha20"):
        for no, mod, function, args, expectation in calls:
            if expectation.startswith("mutated"):
                c.true("crypto.chacha20:%d %s %s" % (no, function, args), model(mod, function, args) == expectation,
                       model(mod, function, args), expectation)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s004", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    if sys.argv[1:] == ["--write"]:
        with open(GENERATED, "w", encoding="utf-8") as f:
            f.write(generated_text())
        return
    c = Checker()
    anchors(c)
    properties(c)
    replay_cases(c, list(MODULES), case_file, model)
    check_mutated(c)
    check_generated(c)
    for suite, calls in read_cases(GENERATED):
        for no, mod, function, args, expectation in calls:
            c.true("generated:%d %s.%s" % (no, mod, function), model(mod, function, args) == expectation,
                   model(mod, function, args), expectation)
    c.finish()


if __name__ == "__main__":
    main()
