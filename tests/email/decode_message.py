#!/usr/bin/env python3
"""Decodes a received message file the way a mail reader does.

Usage: decode_message.py <file>. Prints one JSON object: the decoded "subject" and "body" (line
ends as LF), and "longest" (the longest raw line in octets) and "eightbit" (whether any raw byte
is above 127).
"""
import email
import json
import sys
from email import policy

raw = open(sys.argv[1], "rb").read()
message = email.message_from_bytes(raw, policy=policy.default)
print(json.dumps({
    "subject": str(message["subject"]),
    "body": message.get_content(),
    "longest": max(len(line) for line in raw.split(b"\r\n")),
    "eightbit": any(b > 127 for b in raw),
}))
