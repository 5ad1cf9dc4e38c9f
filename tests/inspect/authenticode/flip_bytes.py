#!/usr/bin/env python3
"""Changes one byte of each of three copies of a program signed with SHA-256:

  CHANGED  a byte of the DOS stub, which the Authenticode digest covers;
  DAMAGED  a byte of the signer's RSA signature value, the last bytes of the
           PKCS#7 blob when it has no unsigned attributes;
  CONTENT  a byte of the file digest inside SpcIndirectDataContent, so that
           the signed messageDigest attribute no longer matches it.

usage: flip_bytes.py CHANGED DAMAGED CONTENT
"""
import struct
import sys

# AlgorithmIdentifier of SHA-256 with NULL parameters, then an OCTET STRING
# of 32 bytes: the DigestInfo of SpcIndirectDataContent. SignedData's own
# digestAlgorithms and the messageDigest attribute never take this form.
SHA256_DIGEST_INFO = bytes.fromhex("300d06096086480165030402010500" "0420")


def cert_table(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    entry = pe + 24 + (112 if magic == 0x20B else 96) + 4 * 8
    return struct.unpack_from("<II", data, entry)


def flip(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([byte ^ 0x01]))


def main():
    changed, damaged, content = sys.argv[1:4]
    flip(changed, 0x4E)  # inside "This program cannot be run in DOS mode"

    data = open(damaged, "rb").read()
    table, size = cert_table(data)
    length = struct.unpack_from("<I", data, table)[0]
    blob = data[table + 8:table + length]
    # The blob's own DER length, without the WIN_CERTIFICATE padding.
    assert blob[0] == 0x30 and blob[1] == 0x82
    der_length = 4 + struct.unpack_from(">H", blob, 2)[0]
    flip(damaged, table + 8 + der_length - 10)

    at = data.find(SHA256_DIGEST_INFO, table)
    assert at > 0
    flip(content, at + len(SHA256_DIGEST_INFO) + 5)


main()
