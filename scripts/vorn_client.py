#!/usr/bin/env python3
"""Sends requests to a worker socket and prints the replies: the command line
of examples/vorn_client.py (the client a program imports), kept at this path."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

from vorn_client import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
